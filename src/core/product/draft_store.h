#pragma once

#include "product/product.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quiverly
{

// The products a user is preparing, kept on disk so that a crash, a forced quit or a power cut
// loses nothing: a small SQLite database in the application's data directory, one row per product
// of the list, keyed by the account and the company. Only product values and attributes are kept,
// never a token or a password.
//
// A file that cannot be read as a database is set aside (renamed with a ".corrupt-<time>" suffix)
// with a log line and a fresh one is started. Failures are logged and reported by the return
// values; nothing here throws.
class DraftStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraftStore)

public:
    // A value longer than this is not kept: the Base64 text of the largest image the application
    // accepts.
    static constexpr qsizetype kMaxValueChars = 4 * ((25 * 1024 * 1024 + 2) / 3);

    struct Drafts {
        QList<Product> products;
        qsizetype currentIndex = 0;
    };

    // `filePath` empty: drafts.sqlite in QStandardPaths::AppDataLocation.
    explicit DraftStore(QString filePath = {}, QObject* parent = nullptr);
    ~DraftStore() override;

    static QString defaultFilePath();
    const QString& filePath() const { return m_filePath; }

    // Replaces the drafts of (account, company) by `products` in one transaction.
    bool save(const QString& account, const QString& company, const QList<Product>& products, qsizetype currentIndex);
    // The stored drafts in list order; absent when there are none (or they cannot be read). Rows
    // that cannot be read are skipped. Values are returned as stored: the caller fits them to its
    // field schema.
    std::optional<Drafts> load(const QString& account, const QString& company);
    bool remove(const QString& account, const QString& company);

Q_SIGNALS:
    // After every save or removal that reached the disk.
    void written();

private:
    bool ensureOpen();
    bool openAndPrepare();
    void closeConnection();
    void setAsideCorruptFile();

    QString m_filePath;
    QString m_connectionName;
    bool m_open = false;
};

} // namespace quiverly
