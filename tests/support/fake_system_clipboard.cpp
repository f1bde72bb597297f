/*
 * Keeps a clipboard in memory for tests. setContent and writeText replace the held text and image
 * and advance the change counter. readText and readImage first count the read, then wait in
 * waitIfHeld while reads are held, then throw if a one-shot failure flag is set, and only then
 * return the content. changeCount reports the counter only while the fake plays a platform that
 * counts changes.
 */
#include "fake_system_clipboard.h"

#include "base/app_exception.h"

#include <QCoroSignal>

#include <utility>

namespace quiverly::test
{

FakeSystemClipboard::FakeSystemClipboard(QObject* parent)
    : QObject(parent)
{
}

void FakeSystemClipboard::setContent(std::optional<QString> text, std::optional<QByteArray> image)
{
    m_text = std::move(text);
    m_image = std::move(image);
    ++m_changeCount;
}

QCoro::Task<> FakeSystemClipboard::waitIfHeld()
{
    // Reads are held only if they start while holdReads is set; after release() clears it, new
    // reads pass straight through, and pendingReads shows how many are still waiting.
    if (m_holdReads) {
        ++m_pendingReads;
        co_await qCoro(this, &FakeSystemClipboard::released);
        --m_pendingReads;
    }
}

QCoro::Task<std::optional<QString>> FakeSystemClipboard::readText()
{
    ++m_textReads;
    co_await waitIfHeld();
    // std::exchange clears the flag while testing it, so only one read fails. That read is still
    // counted and still waits for release first.
    if (std::exchange(m_failTextRead, false)) {
        throw AppException(QStringLiteral("clipboard text read failed"));
    }
    // A copy spelled out: g++ 12 moves from a data member named in co_return.
    co_return std::optional<QString>(m_text);
}

QCoro::Task<std::optional<QByteArray>> FakeSystemClipboard::readImage()
{
    ++m_imageReads;
    co_await waitIfHeld();
    if (std::exchange(m_failImageRead, false)) {
        throw AppException(QStringLiteral("clipboard image read failed"));
    }
    // With no image set the read yields nullopt, not an empty buffer.
    if (!m_image) {
        co_return std::nullopt;
    }
    // A new buffer with room to spare, as a large read that arrived in parts leaves it.
    QByteArray bytes;
    bytes.reserve(2 * m_image->size());
    bytes.append(*m_image);
    co_return bytes;
}

void FakeSystemClipboard::writeText(const QString& text)
{
    m_writes.append(text);
    m_text = text;
    // A write leaves only text on the clipboard, as a copy from this program replaces any image.
    m_image.reset();
    ++m_changeCount;
}

std::optional<quint64> FakeSystemClipboard::changeCount() const
{
    // Even when this returns nullopt, the counter keeps moving, so turning counting back on
    // reports every change made meanwhile.
    if (!m_countsChanges) {
        return std::nullopt;
    }
    return m_changeCount;
}

} // namespace quiverly::test
