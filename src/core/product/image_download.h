#pragma once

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
    // payload, an http(s) address is downloaded. Absent on any failure; never throws.
    static QCoro::Task<std::optional<QString>> _convertImageToBase64(
        QNetworkAccessManager* network, QString url, std::chrono::milliseconds timeout = kTimeout);
};

} // namespace quiverly
