#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

// Image addresses found by an extraction, turned into the Base64 text that image fields hold.
class ImageDownload
{
public:
    static constexpr std::chrono::milliseconds kTimeout{10'000};
    // Larger answers count as failed downloads.
    static constexpr qint64 kMaxImageBytes = 25 * 1024 * 1024;
    // One extraction downloads at most this many pictures, and stops once the pictures it kept
    // (as Base64 text) reach the budget: a page cannot make it fetch and hold hundreds of them.
    static constexpr int kMaxPicturesPerExtraction = 12;
    static constexpr qint64 kMaxPictureTextPerExtraction = 64LL * 1024 * 1024;
    // Answers this small are error placeholders rather than images.
    static constexpr qint64 kMinImageBytes = 100;

    // The Base64 text (no "data:" prefix) of the image at `url`: a "data:image/" address gives its
    // payload, an http(s) address is downloaded. `copiedAddress` is the address the user copied (the
    // page the picture was found on; the picture's own address when the user copied that; empty when
    // the user copied none): a picture elsewhere is asked only at a public address (page_fetcher.h).
    // A download is kept only when its bytes are a PNG, JPEG, WebP or GIF picture whose header reads
    // as one (isPicture()). Absent on any failure; never throws.
    static QCoro::Task<std::optional<QString>> _convertImageToBase64(QNetworkAccessManager* network, QString url,
        QString copiedAddress, std::chrono::milliseconds timeout = kTimeout);

    // Whether `bytes` hold a picture of a kind the image fields take: a PNG, JPEG, GIF or WebP
    // signature followed by a well-formed header that gives the picture's size (read here, not by
    // Qt's image plugins, which log a warning for every malformed file and may lack WebP). An HTML
    // page, a JSON answer or an error text is not one.
    static bool isPicture(const QByteArray& bytes);
};

} // namespace quiverly
