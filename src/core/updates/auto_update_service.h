#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <optional>

class TestUpdateCheck;

namespace quiverly
{

// Knows the running version and whether the back-office announces a newer one, and whether the
// user dismissed that notice. The application does not update itself: the main screen shows a
// banner while an update is available and not dismissed. changed() is emitted on every change.
class AutoUpdateService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoUpdateService)

public:
    // The running version; absent when it cannot be read.
    using VersionReader = std::function<std::optional<QString>()>;
    // Asks the server for the latest version; completes with its answer.
    using FetchLatest = std::function<QCoro::Task<QJsonObject>()>;

    // `versionReader` defaults to the version the application was built as.
    explicit AutoUpdateService(VersionReader versionReader = {}, QObject* parent = nullptr);

    // Reads the running version (no input or output: it is compiled in); a failure leaves it absent.
    void initialize();

    const std::optional<QString>& currentVersion() const { return m_currentVersion; }
    const std::optional<QString>& latestVersion() const { return m_latestVersion; }
    const std::optional<QString>& downloadUrl() const { return m_downloadUrl; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool dismissed() const { return m_dismissed; }
    // Whether the main screen shows the update notice.
    bool isBannerShown() const { return m_updateAvailable && !m_dismissed; }

    // Asks `fetchLatest` and records what it says. The answer may be wrapped in {"data": {...}};
    // "version" and "downloadUrl" are optional texts. True when the latest version is newer than
    // the running one (the notice is shown again even after a dismissal); false otherwise and on
    // any failure, which changes nothing. Never fails.
    QCoro::Task<bool> checkForUpdates(FetchLatest fetchLatest);

    // Hides the notice until a later check finds a newer version again.
    void dismissUpdate();

Q_SIGNALS:
    void changed();

private:
    VersionReader m_versionReader;
    std::optional<QString> m_currentVersion;
    std::optional<QString> m_latestVersion;
    std::optional<QString> m_downloadUrl;
    bool m_updateAvailable = false;
    bool m_dismissed = false;

private:
    friend class ::TestUpdateCheck;
    // -1, 0 or 1. Versions are compared part by part at every "." as integers; a part that is not
    // an integer counts as 0 and missing parts count as 0 ("1.2" equals "1.2.0", "1.2.3-beta" is
    // "1.2.0").
    static int _compareVersions(const QString& a, const QString& b);
};

} // namespace quiverly
