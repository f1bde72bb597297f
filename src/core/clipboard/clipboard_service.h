#pragma once

#include "clipboard/clipboard_item.h"
#include "clipboard/system_clipboard.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TestClipboardConcealedE2e;
class TestClipboardService;

namespace quiverly
{

// Watches the system clipboard: polls it once a second and turns each new content into a
// ClipboardItem in an ordered list (oldest first, at most kMaxItems), telling its one listener
// after an item was added.
//
// A poll reads the clipboard again only when its change counter moved (or when the platform keeps
// no counter); otherwise it works on the content read last. Either way the outcome of a poll is
// that of reading the clipboard afresh: in particular an image still on the clipboard whose item
// was deleted comes back at the next poll.
//
// An offer marked as concealed (a password manager's copy) is skipped before any of its content is
// read: it becomes no item and leaves no key of its content behind.
class ClipboardService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardService)

public:
    using ItemList = QList<ClipboardItemPtr>;
    using ChangeCallback = std::function<void(const ItemList&)>;

    static constexpr int kPollingIntervalMs = 1000;
    static constexpr int kMaxItems = 50;

    explicit ClipboardService(std::shared_ptr<SystemClipboard> clipboard, QObject* parent = nullptr);
    ~ClipboardService() override;

    // The items, oldest first. The item objects are shared with whoever holds them.
    const ItemList& items() const { return m_items; }
    bool isPaused() const { return m_isPaused; }
    // Key of the last clipboard content that differed from the one before; absent before the first.
    const std::optional<QString>& lastContentHash() const { return m_lastContentHash; }
    // Whether the polling timer runs (between startClipboardCheck and dispose).
    bool isPolling() const { return m_pollingTimer->isActive(); }

    // Sets the listener and starts polling; the first poll comes one interval later.
    void startClipboardCheck(ChangeCallback onChange);
    // While paused, polls read nothing; the last content key is kept.
    void pauseMonitoring();
    void resumeMonitoring();

    // One poll. Completes after the clipboard reads; never fails.
    QCoro::Task<> _checkClipboard();
    // Appends `item` and drops the oldest items beyond kMaxItems. No de-duplication, no listener
    // call: callers that add items themselves notify on their own.
    void _addClipboardItem(ClipboardItemPtr item);

    // Removes the item at `index`; removing the newest item also empties the system clipboard (it
    // writes an empty text) so that the next poll does not bring it back. Out-of-range: nothing.
    void removeClipboardItem(qsizetype index);
    // Removes every used item (after a successful save).
    void removeClipboardItems();
    // Removes every item and empties the system clipboard; the last content key stays.
    void clearClipboard();
    // Stops polling and forgets the listener; later polls do nothing.
    void dispose();

private:
    // One read of the clipboard. The bytes of an image are shared with the item made from them.
    struct Content {
        bool concealed = false; // marked by its maker: nothing else is read
        std::optional<QString> text;
        std::optional<QByteArray> image;
        QString textKey;
        std::optional<std::size_t> imageHash;
    };
    struct CachedRead {
        quint64 changeCount = 0;
        std::shared_ptr<Content> content;
    };

    void onTick();
    ClipboardItemPtr buildItem(Content& content) const;

    std::shared_ptr<SystemClipboard> m_clipboard;
    ItemList m_items;
    QTimer* m_pollingTimer; // child, named "clipboardPollingTimer"
    std::optional<QString> m_lastContentHash;
    bool m_isPaused = false;
    ChangeCallback m_onClipboardChange;
    std::optional<CachedRead> m_lastRead;
    quint64 m_imageReadId = 0;

private:
    friend class ::TestClipboardConcealedE2e;
    friend class ::TestClipboardService;
    // "text:<hash>" for a text (also an empty one), else "image:<readId>" for an image, else
    // "empty". `imageReadId` identifies one read of the image: every poll that sees an image gets
    // a fresh key, so images are compared with the items on every poll.
    static QString _createContentHash(const std::optional<QString>& text, bool hasImage, quint64 imageReadId);
};

} // namespace quiverly
