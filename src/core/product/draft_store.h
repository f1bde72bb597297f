#pragma once

#include "product/product.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace quiverly
{

// The products a user is preparing, kept on disk so that a crash, a forced quit or a power cut
// loses nothing: a small SQLite database in the application's data directory, one row per product
// with its own id, keyed by the account (its e-mail address and server) and the company. Only product values and
// attributes are kept, never a token or a password.
//
// More than one process may use the file (two windows of the application for one account): each
// writes only the rows it owns (the products it loaded or added) and leaves the others alone, in
// one transaction, with the file in WAL mode and a busy timeout, so that neither erases the
// other's products. A row both processes changed is not written over: the later writer gets a row
// of its own, so that neither version is lost.
//
// A file is set aside (renamed with a ".corrupt-<time>" suffix, never deleted) only when SQLite
// says it is not a database or is damaged; a file that cannot be opened for the moment (locked,
// no permission, no space) is left as it is and tried again on the next write. Failures are logged
// and reported by the return values and by writeFailed(); nothing here throws.
class DraftStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraftStore)

public:
    // A value longer than this is not kept: the Base64 text of the largest image the application
    // accepts.
    static constexpr qsizetype kMaxValueChars = 4 * ((25 * 1024 * 1024 + 2) / 3);
    // How long a write waits for another process's write to end.
    static constexpr int kBusyTimeoutMs = 2000;

    struct Drafts {
        QList<Product> products;
        qsizetype currentIndex = 0;
    };

    // `filePath` empty: drafts.sqlite in QStandardPaths::AppDataLocation.
    explicit DraftStore(QString filePath = {}, QObject* parent = nullptr);
    ~DraftStore() override;

    static QString defaultFilePath();
    const QString& filePath() const { return m_filePath; }

    // Makes `products` this process's drafts of (account, company) in one transaction: rows it owns
    // are updated or removed, new products get rows of their own; rows of other processes stay.
    bool save(const QString& account, const QString& company, const QList<Product>& products, qsizetype currentIndex);
    // Every stored draft of (account, company) in list order; absent when there are none (or they
    // cannot be read). The rows read become this process's own. Rows that cannot be read are
    // skipped and kept. Values are returned as stored: the caller fits them to its field schema.
    std::optional<Drafts> load(const QString& account, const QString& company);
    // Removes this process's drafts of (account, company): the rows it read or wrote. Rows it never
    // read (a load that failed, rows another process added since) stay.
    bool remove(const QString& account, const QString& company);
    // Files the drafts of (formerAccount, company) under `account`: drafts kept by earlier versions
    // under the e-mail address alone go to the first server the address signs in to.
    bool adopt(const QString& formerAccount, const QString& account, const QString& company);
    // Whether the last write failed.
    bool isFailing() const { return m_failing; }

Q_SIGNALS:
    // After every save or removal that reached the disk.
    void written();
    // A write failed after the previous one succeeded (once for a run of failures).
    void writeFailed();

private:
    enum class OpenResult { ok, failed, corrupt };
    // A row this process read or wrote: its content's fingerprint and the revision it had then.
    struct OwnedRow {
        qint64 id = 0;
        QByteArray fingerprint;
        qint64 revision = 0;
    };
    using Key = std::pair<QString, QString>;

    bool ensureOpen();
    OpenResult openAndPrepare();
    void closeConnection();
    void setAsideCorruptFile();
    void noteResult(bool ok);

    QString m_filePath;
    QString m_connectionName;
    bool m_open = false;
    bool m_failing = false;
    QHash<Key, QList<OwnedRow>> m_owned;
};

} // namespace quiverly
