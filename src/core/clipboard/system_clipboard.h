#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quiverly
{

// The system clipboard as the clipboard service needs it. One production implementation
// (QtSystemClipboard) and test doubles.
class SystemClipboard
{
public:
    virtual ~SystemClipboard() = default;

    // The clipboard's plain text; absent when it holds none (an empty text is a text).
    virtual QCoro::Task<std::optional<QString>> readText() = 0;
    // The clipboard's image as encoded image bytes (PNG, JPEG, ...); absent when it holds none.
    virtual QCoro::Task<std::optional<QByteArray>> readImage() = 0;
    // Whether the current offer is marked as concealed (a password copied from a password manager).
    // Looks at the format list and the marks' own values only, never at the content.
    virtual QCoro::Task<bool> isConcealed() { co_return false; }
    // Replaces the clipboard's whole content by `text`.
    virtual void writeText(const QString& text) = 0;

    // A number that changes whenever the clipboard's content may have changed, whoever changed
    // it. Absent when the platform cannot tell about changes made by other programs: callers must
    // then read the content every time.
    virtual std::optional<quint64> changeCount() const = 0;
};

} // namespace quiverly
