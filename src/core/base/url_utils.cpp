/*
 * Normalizes server addresses so that two spellings of one server compare equal: originOf reduces
 * an address to scheme, host and a non-default port, while the other helpers trim, drop trailing
 * slashes and swap the container host alias for localhost.
 */
#include "base/url_utils.h"

#include <QUrl>

namespace quiverly
{

namespace
{

void chopTrailingSlashes(QString& text)
{
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
}

} // namespace

QString originOf(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        return {};
    }
    const QString scheme = parsed.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    const int port = parsed.port(defaultPort);
    QString origin = scheme + QStringLiteral("://") + parsed.host().toLower();
    if (port != defaultPort && port >= 0) {
        origin += QLatin1Char(':') + QString::number(port);
    }
    return origin;
}

QString prepareUrlForApi(const QString& url)
{
    QString result = url.trimmed();
    chopTrailingSlashes(result);
    const QString lower = kContainerHostAlias.toString();
    // Two case-sensitive passes cover only the all-lower and all-upper spellings of the alias; a
    // mixed spelling such as Host.Docker.Internal is left as it is.
    result.replace(lower, kLoopbackHostName.toString(), Qt::CaseSensitive);
    result.replace(lower.toUpper(), kLoopbackHostName.toString(), Qt::CaseSensitive);
    return result;
}

QString normalizeUrl(const QString& url)
{
    QString result = url.toLower().trimmed();
    chopTrailingSlashes(result);
    result.replace(kContainerHostAlias.toString(), kLoopbackHostName.toString(), Qt::CaseSensitive);
    return result;
}

QString normalizeDbName(const QString& name)
{
    return name.toLower().trimmed();
}

bool areCrmConfigsEqual(const std::optional<QString>& url1, const std::optional<QString>& db1,
    const std::optional<QString>& url2, const std::optional<QString>& db2)
{
    if (!url1 || !db1 || !url2 || !db2) {
        return false;
    }
    return normalizeUrl(*url1) == normalizeUrl(*url2) && normalizeDbName(*db1) == normalizeDbName(*db2);
}

} // namespace quiverly
