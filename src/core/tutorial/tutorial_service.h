#pragma once

#include <QCoroTask>

class QSettings;

namespace quiverly
{

// Remembers whether the user finished or skipped the guided tour ("tutorial_completed" in the
// preferences). A store that cannot be read counts as not completed; a failed write is ignored, so
// the tour is simply offered again next time.
class TutorialService final
{
public:
    // `settings` (not owned, may be null: the application's default preferences).
    explicit TutorialService(QSettings* settings = nullptr);

    QCoro::Task<bool> isTutorialCompleted();
    QCoro::Task<> markTutorialCompleted();

private:
    QSettings* m_settings;
};

} // namespace quiverly
