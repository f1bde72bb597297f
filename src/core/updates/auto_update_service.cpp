/*
 * Tracks the running version, the latest announced version and its download link, and whether the
 * notice was dismissed. The running version comes from an injectable reader, by default the
 * trimmed build version. checkForUpdates reads it lazily when initialize did not, unwraps an
 * optional "data" object, and records both optional texts. It then compares the versions
 * numerically, part by part. Only a strictly newer latest version sets the available flag and
 * clears a dismissal. Exceptions from the reader, the fetch or the parsing are logged and
 * swallowed.
 */
#include "updates/auto_update_service.h"

#include "base/app_config.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "common/json_fields.h"

#include <QStringList>

#include <algorithm>

namespace quiverly
{

namespace
{

std::optional<QString> builtVersion()
{
    const QString version = AppConfig::version().trimmed();
    // A version that is blank after trimming counts as unreadable, so every later check returns
    // false.
    return version.isEmpty() ? std::nullopt : std::optional<QString>(version);
}

// An optional text of the answer: absent when missing or null, a failure for another type.
std::optional<QString> optionalText(const QJsonObject& answer, QStringView key)
{
    const QJsonValue value = answer.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw FormatException(QStringLiteral("\"%1\" is not a text").arg(key));
    }
    return value.toString();
}

QList<qint64> versionParts(const QString& version)
{
    QList<qint64> parts;
    // An empty version splits into one empty text, which becomes the single part 0.
    const QStringList texts = version.split(QLatin1Char('.'));
    for (const QString& text : texts) {
        bool ok = false;
        const qint64 part = text.toLongLong(&ok);
        parts.append(ok ? part : 0);
    }
    return parts;
}

} // namespace

AutoUpdateService::AutoUpdateService(VersionReader versionReader, QObject* parent)
    : QObject(parent)
    , m_versionReader(versionReader ? std::move(versionReader) : VersionReader(&builtVersion))
{
}

void AutoUpdateService::initialize()
{
    try {
        m_currentVersion = m_versionReader();
    } catch (...) {
        qCDebug(lcInterface).noquote() << QStringLiteral("Running version not readable: ")
                + describeException(std::current_exception());
    }
}

QCoro::Task<bool> AutoUpdateService::checkForUpdates(FetchLatest fetchLatest)
{
    if (!m_currentVersion) {
        initialize();
    }
    if (!m_currentVersion) {
        co_return false;
    }
    try {
        QJsonObject answer = co_await fetchLatest();
        const QJsonValue data = answer.value(u"data");
        if (data.isObject()) {
            answer = data.toObject();
        } else if (!data.isUndefined() && !data.isNull()) {
            throw FormatException(QStringLiteral("\"data\" is not an object"));
        }
        // Both texts are parsed into locals first, so a malformed "downloadUrl" throws before
        // either member changes.
        const std::optional<QString> latest = optionalText(answer, u"version");
        const std::optional<QString> url = optionalText(answer, u"downloadUrl");
        // Absent values overwrite earlier ones, so an answer without a version clears a previous
        // announcement.
        m_latestVersion = latest;
        m_downloadUrl = url;
        if (m_latestVersion && _compareVersions(*m_currentVersion, *m_latestVersion) < 0) {
            qCDebug(lcInterface).noquote()
                << QStringLiteral("Version %1 available (running %2)").arg(*m_latestVersion, *m_currentVersion);
            m_updateAvailable = true;
            m_dismissed = false;
            Q_EMIT changed();
            co_return true;
        }
        // Emitted even without a newer version, because the recorded version and link may have
        // changed.
        Q_EMIT changed();
    } catch (...) {
        qCDebug(lcInterface).noquote() << QStringLiteral("Update check failed: ")
                + describeException(std::current_exception());
    }
    co_return false;
}

void AutoUpdateService::dismissUpdate()
{
    m_dismissed = true;
    Q_EMIT changed();
}

int AutoUpdateService::_compareVersions(const QString& a, const QString& b)
{
    QList<qint64> left = versionParts(a);
    QList<qint64> right = versionParts(b);
    // Padding the shorter list with zeros lets "1.2" and "1.2.0" compare equal. Parts compare as
    // numbers, so "1.2" against "1.10" gives [1,2] against [1,10] and returns -1.
    const qsizetype length = std::max(left.size(), right.size());
    while (left.size() < length) {
        left.append(0);
    }
    while (right.size() < length) {
        right.append(0);
    }
    for (qsizetype i = 0; i < length; ++i) {
        if (left.at(i) != right.at(i)) {
            return left.at(i) < right.at(i) ? -1 : 1;
        }
    }
    return 0;
}

} // namespace quiverly
