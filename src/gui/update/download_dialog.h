#pragma once

#include "gui/common/overlay_layer.h"

namespace quiverly
{

// Tells where to download an update (`_showDownloadDialog`): the address in a selectable box with
// a copy button, and a hint when the browser did not open. Dismissible by a click outside.
// Object names: downloadDialog, downloadUrl, copyLinkButton, downloadCloseButton.
class DownloadDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadDialog)

public:
    // How long the "Link copied" notice stays.
    static constexpr int kCopiedNoticeMs = 2000;

    DownloadDialog(QWidget* context, const QString& downloadUrl, bool browserOpened);

private:
    void copyLink();

    QString m_url;
};

} // namespace quiverly
