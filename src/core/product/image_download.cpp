#include "product/image_download.h"

#include "base/log.h"
#include "net/page_fetcher.h"

#include <QNetworkRequest>
#include <QUrl>

namespace quiverly
{

namespace
{

} // namespace

QCoro::Task<std::optional<QString>> ImageDownload::_convertImageToBase64(
    QNetworkAccessManager* network, QString url, std::chrono::milliseconds timeout)
{
    if (url.startsWith(QLatin1String("data:image/"))) {
        const qsizetype comma = url.indexOf(u',');
        if (comma <= 0 || comma >= url.size() - 1) {
            qCDebug(lcProduct).noquote() << QStringLiteral("Malformed data URI: ") + url.left(30)
                    + QStringLiteral("...");
            co_return std::nullopt;
        }
        const QString payload = url.mid(comma + 1);
        const auto decoded
            = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || payload.toLatin1() != payload.toUtf8()) {
            qCDebug(lcProduct).noquote() << QStringLiteral("Invalid base64 in data URI: ")
                    + QStringLiteral("not valid Base64 text");
            co_return std::nullopt;
        }
        co_return payload;
    }
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        co_return std::nullopt;
    }
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty()) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Exception downloading ") + url
                + QStringLiteral(": malformed address");
        co_return std::nullopt;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
    const FetchedBody fetched = co_await PageFetcher::fetch(network, request, timeout, kMaxImageBytes);
    if (!fetched.ok()) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Exception downloading ") + url + QStringLiteral(": ")
                + fetched.errorText;
        co_return std::nullopt;
    }
    if (fetched.status != 200) {
        qCDebug(lcProduct).noquote() << QStringLiteral("HTTP %1 for: ").arg(fetched.status) + url;
        co_return std::nullopt;
    }
    if (fetched.body.size() <= kMinImageBytes) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Response too small (%1 bytes): ").arg(fetched.body.size())
                + url;
        co_return std::nullopt;
    }
    co_return QString::fromLatin1(fetched.body.toBase64());
}

} // namespace quiverly
