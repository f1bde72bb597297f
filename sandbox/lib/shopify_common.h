#pragma once

// What the files of the sandbox's Shopify store share.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace quiverly::sandbox
{

inline QString tokenHash(const QByteArray& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

} // namespace quiverly::sandbox
