#pragma once

#include "gui/common/overlay_layer.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quiverly
{

class FetchAllRun;

// The progress of reading several links: "n of m", a bar, the address being read and a Cancel
// button (Escape presses it). It follows its run and closes when the run finishes. Object names:
// fetchAllDialog, fetchAllTitle, fetchAllProgressText, fetchAllProgressBar, fetchAllCurrentUrl,
// fetchAllCancelButton.
class FetchAllDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchAllDialog)

public:
    static constexpr int kWidth = 440;

    FetchAllDialog(QWidget* context, FetchAllRun& run);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    FetchAllRun& m_run;
    QLabel* m_title;
    QLabel* m_progress;
    QProgressBar* m_bar;
    QLabel* m_url;
    QPushButton* m_cancel;
};

} // namespace quiverly
