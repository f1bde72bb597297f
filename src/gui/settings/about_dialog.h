#pragma once

#include "gui/common/overlay_layer.h"

class QLabel;
class QPushButton;

namespace quiverly
{

// The about box: the logo, the application's name and its version, and "Close". Dismissible.
// Object names: aboutDialog, aboutName, aboutVersion, aboutCloseButton.
class AboutDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutDialog)

public:
    static constexpr int kWidth = 360;
    static constexpr int kLogoSize = 64;

    AboutDialog(QWidget* context, QString version);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_name;
    QLabel* m_version;
    QPushButton* m_close;
    QString m_versionText;
};

} // namespace quiverly
