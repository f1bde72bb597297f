#include "clipboard/clipboard_service.h"

#include "base/detached.h"
#include "base/log.h"

#include <QHashFunctions>
#include <QPointer>

namespace quiverly
{

namespace
{
const QString kConcealedKey = QStringLiteral("concealed");
} // namespace

ClipboardService::ClipboardService(std::shared_ptr<SystemClipboard> clipboard, QObject* parent)
    : QObject(parent)
    , m_clipboard(std::move(clipboard))
    , m_pollingTimer(new QTimer(this))
{
    m_pollingTimer->setObjectName(QStringLiteral("clipboardPollingTimer"));
    m_pollingTimer->setInterval(kPollingIntervalMs);
    connect(m_pollingTimer, &QTimer::timeout, this, &ClipboardService::onTick);
}

ClipboardService::~ClipboardService() = default;

void ClipboardService::startClipboardCheck(ChangeCallback onChange)
{
    m_onClipboardChange = std::move(onChange);
    m_pollingTimer->start();
}

void ClipboardService::pauseMonitoring()
{
    m_isPaused = true;
}

void ClipboardService::resumeMonitoring()
{
    m_isPaused = false;
}

void ClipboardService::onTick()
{
    if (m_isPaused) {
        return;
    }
    // Not awaited: a slow read must not hold back the next poll.
    startDetached(_checkClipboard());
}

QCoro::Task<> ClipboardService::_checkClipboard()
{
    if (!m_onClipboardChange) {
        co_return;
    }
    const QPointer<ClipboardService> self(this);
    try {
        const std::shared_ptr<SystemClipboard> clipboard = m_clipboard;
        const std::optional<quint64> changeCount = clipboard->changeCount();
        std::shared_ptr<Content> content;
        if (changeCount && m_lastRead && m_lastRead->changeCount == *changeCount) {
            content = m_lastRead->content;
        } else {
            auto fresh = std::make_shared<Content>();
            // The format list decides first: nothing of a concealed offer is read.
            fresh->concealed = co_await clipboard->isConcealed();
            if (!self) {
                co_return;
            }
            if (!fresh->concealed) {
                fresh->text = co_await clipboard->readText();
                if (!self) {
                    co_return;
                }
                if (fresh->text) {
                    fresh->textKey = _createContentHash(fresh->text, false, 0);
                } else {
                    // A text wins over an image, so the image is only read when there is no text.
                    fresh->image = co_await clipboard->readImage();
                    if (!self) {
                        co_return;
                    }
                }
            }
            // Overlapping polls may finish out of order: keep the read that started last.
            if (changeCount && (!m_lastRead || m_lastRead->changeCount <= *changeCount)) {
                m_lastRead = CachedRead{*changeCount, fresh};
            }
            content = std::move(fresh);
        }
        if (!m_onClipboardChange) {
            co_return; // disposed while reading
        }

        // From here to the end nothing waits, so two overlapping polls that read the same content
        // cannot both add it: the second finds the key already stored or the item already there.
        if (content->concealed) {
            if (m_lastContentHash != kConcealedKey) {
                m_lastContentHash = kConcealedKey;
                qCDebug(lcClipboard).noquote() << QStringLiteral("Skipped a clipboard item marked as concealed");
            }
            co_return;
        }
        const QString key = content->text
            ? content->textKey
            : _createContentHash(std::nullopt, content->image.has_value(), ++m_imageReadId);
        if (m_lastContentHash == key) {
            co_return;
        }
        m_lastContentHash = key;

        ClipboardItemPtr item = buildItem(*content);
        if (!item) {
            co_return;
        }
        _addClipboardItem(std::move(item));
        m_onClipboardChange(m_items);
    } catch (...) {
        // A failed read or encoding adds nothing and calls no one; the next poll tries again.
    }
}

ClipboardItemPtr ClipboardService::buildItem(Content& content) const
{
    if (content.text) {
        for (const ClipboardItemPtr& existing : m_items) {
            if (existing->type() == ClipboardItemType::text && existing->text() == content.text) {
                return nullptr;
            }
        }
        return ClipboardItem::makeText(*content.text);
    }
    if (!content.image) {
        return nullptr;
    }
    // Equal bytes are equal Base64 texts: comparing hashes (then bytes) gives the same answer as
    // comparing Base64 texts without encoding a large image on every poll.
    if (!content.imageHash) {
        content.imageHash = ClipboardItem::imageBytesHash(*content.image);
    }
    for (const ClipboardItemPtr& existing : m_items) {
        if (existing->type() == ClipboardItemType::image
            && existing->hasImageBytes(*content.image, *content.imageHash)) {
            // Share the item's buffer: later polls compare in constant time and the copy is freed.
            content.image = existing->imageBytes();
            return nullptr;
        }
    }
    // Bytes read in parts (a large X11 selection) can sit in a buffer much larger than the image;
    // the item may live long, so give the spare room back. Only an unshared buffer, which shrinks
    // in place: one still shared with the platform's clipboard data would be copied.
    if (content.image->isDetached() && content.image->capacity() > content.image->size()) {
        content.image->squeeze();
    }
    return ClipboardItem::makeImage(*content.image, content.imageHash);
}

void ClipboardService::_addClipboardItem(ClipboardItemPtr item)
{
    if (!item) {
        return;
    }
    m_items.append(std::move(item));
    if (m_items.size() > kMaxItems) {
        m_items.remove(0, m_items.size() - kMaxItems);
    }
}

QString ClipboardService::_createContentHash(const std::optional<QString>& text, bool hasImage, quint64 imageReadId)
{
    if (text) {
        return QStringLiteral("text:") + QString::number(qHash(*text, 0));
    }
    if (hasImage) {
        return QStringLiteral("image:") + QString::number(imageReadId);
    }
    return QStringLiteral("empty");
}

void ClipboardService::removeClipboardItem(qsizetype index)
{
    if (index < 0 || index >= m_items.size()) {
        return;
    }
    const bool wasNewest = index == m_items.size() - 1;
    m_items.removeAt(index);
    if (wasNewest) {
        m_clipboard->writeText(QStringLiteral(""));
    }
}

void ClipboardService::removeClipboardItems()
{
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i)->isUsed()) {
            if (i == m_items.size() - 1) {
                removeClipboardItem(i);
            }
            break;
        }
    }
    m_items.removeIf([](const ClipboardItemPtr& item) { return item->isUsed(); });
}

void ClipboardService::clearClipboard()
{
    m_items.clear();
    m_clipboard->writeText(QStringLiteral(""));
}

void ClipboardService::dispose()
{
    m_pollingTimer->stop();
    m_onClipboardChange = nullptr;
}

} // namespace quiverly
