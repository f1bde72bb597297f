#pragma once

#include "clipboard/system_clipboard.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace quiverly::test
{

// A clipboard in memory for the clipboard service's tests. Every content change
// (setContent or writeText) moves the change counter, unless the fake plays a platform without
// one. Reads can be held back until release() and can be made to fail. Every image read returns a
// new buffer, as a real clipboard does, with spare capacity as a large X11 read leaves.
class FakeSystemClipboard final : public QObject, public SystemClipboard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeSystemClipboard)

public:
    explicit FakeSystemClipboard(QObject* parent = nullptr);

    // What another program copies.
    void setContent(std::optional<QString> text, std::optional<QByteArray> image = std::nullopt);
    void setText(const QString& text) { setContent(text); }
    void setImage(const QByteArray& image) { setContent(std::nullopt, image); }

    // Plays a platform that cannot report outside changes (changeCount() absent).
    void setCountsChanges(bool counts) { m_countsChanges = counts; }
    // While held, reads wait until release(), which lets every waiting read go on (from the event
    // loop) and holds no further read.
    void holdReads() { m_holdReads = true; }
    void release()
    {
        m_holdReads = false;
        Q_EMIT released();
    }
    // The next text read, or the next image read, throws.
    void failNextTextRead() { m_failTextRead = true; }
    void failNextImageRead() { m_failImageRead = true; }

    const std::optional<QString>& currentText() const { return m_text; }
    const std::optional<QByteArray>& currentImage() const { return m_image; }
    int textReads() const { return m_textReads; }
    int imageReads() const { return m_imageReads; }
    // Reads waiting for release().
    int pendingReads() const { return m_pendingReads; }
    const QStringList& writes() const { return m_writes; }

    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<std::optional<QByteArray>> readImage() override;
    void writeText(const QString& text) override;
    std::optional<quint64> changeCount() const override;

Q_SIGNALS:
    void released();

private:
    QCoro::Task<> waitIfHeld();

    std::optional<QString> m_text;
    std::optional<QByteArray> m_image;
    quint64 m_changeCount = 0;
    bool m_countsChanges = true;
    bool m_holdReads = false;
    bool m_failTextRead = false;
    bool m_failImageRead = false;
    int m_textReads = 0;
    int m_imageReads = 0;
    int m_pendingReads = 0;
    QStringList m_writes;
};

} // namespace quiverly::test
