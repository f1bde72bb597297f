#pragma once

#include <QObject>

class QNetworkReply;

namespace quiverly
{

// Tells when a reply has ended: it finished, or it was deleted unfinished (its network access
// manager went first), which a wait on its `finished` signal alone would never learn.
class ReplyWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplyWatch)

public:
    explicit ReplyWatch(QNetworkReply* reply);
    ~ReplyWatch() override = default;

    // The reply was deleted before it finished.
    bool deleted() const { return m_deleted; }

Q_SIGNALS:
    void ended();

private:
    bool m_deleted = false;
};

} // namespace quiverly
