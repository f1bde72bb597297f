#pragma once

// What the files of the sandbox back-office's HTTP side share.

#include <QHash>
#include <QHttpServerRequest>
#include <QString>
#include <QUrlQuery>

namespace quiverly::sandbox
{

inline QString queryValue(const QHttpServerRequest& request, const QString& key)
{
    return request.query().queryItemValue(key, QUrl::FullyDecoded);
}

inline const QHash<QString, QString>& providers()
{
    static const QHash<QString, QString> names = {{QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("microsoft"), QStringLiteral("Microsoft")}};
    return names;
}

} // namespace quiverly::sandbox
