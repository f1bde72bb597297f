/*
 * Reads and writes the tour-completed preference through the injected QSettings or, when none was
 * given, a default QSettings built for each call and destroyed when it returns. A read treats a
 * store error, a missing key or any value whose text is not "true" as not completed; a write syncs
 * at once and only logs a bad status.
 */
#include "tutorial/tutorial_service.h"

#include "app/log.h"
#include "app/preference_keys.h"

#include <QSettings>

#include <memory>

namespace quiverly
{

namespace
{
constexpr QStringView kTag = u"Tutorial";
} // namespace

TutorialService::TutorialService(QSettings* settings)
    : m_settings(settings)
{
}

QCoro::Task<bool> TutorialService::isTutorialCompleted()
{
    // `owned` holds the per-call default store in the coroutine frame, so `store` stays valid
    // until the coroutine finishes.
    const std::unique_ptr<QSettings> owned = m_settings ? nullptr : std::make_unique<QSettings>();
    QSettings* store = m_settings ? m_settings : owned.get();
    if (store->status() != QSettings::NoError) {
        co_return false;
    }
    const QVariant stored = store->value(kPrefTutorialCompleted.toString());
    // Only a stored true counts; "true" is how the preference file keeps it.
    co_return stored.isValid() && stored.toString() == u"true";
}

QCoro::Task<> TutorialService::markTutorialCompleted()
{
    const std::unique_ptr<QSettings> owned = m_settings ? nullptr : std::make_unique<QSettings>();
    QSettings* store = m_settings ? m_settings : owned.get();
    store->setValue(kPrefTutorialCompleted.toString(), true);
    // Syncing before the status check makes a failed write show up in status() now rather than at
    // some later flush.
    store->sync();
    if (store->status() != QSettings::NoError) {
        logDebug(kTag, QStringLiteral("Could not store that the tour was completed"));
    }
    co_return;
}

} // namespace quiverly
