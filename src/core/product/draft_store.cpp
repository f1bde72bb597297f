/*
 * Keeps unsaved products in an SQLite file, one ordered list per account and company key, which
 * several processes may use at once. ensureOpen() opens and migrates the file on first use, and
 * sets a damaged file aside so a new one can start. save(), remove() and the opening migration
 * each run inside an IMMEDIATE transaction. m_owned records, per key, the rows this process read
 * or wrote, with their content fingerprint and revision: save() and remove() touch only those
 * rows, and an update that meets another process's newer revision leaves that row alone.
 * noteResult() turns the outcome of save() and remove() into written() and writeFailed().
 */
#include "product/draft_store.h"

#include "base/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace quiverly
{

namespace
{

// The file name inside the application data folder, and the Qt driver name for SQLite.
constexpr QLatin1StringView kFileName("drafts.sqlite");
constexpr QLatin1StringView kDriver("QSQLITE");

// SQLite's primary result codes for a damaged file and for a file that is not a database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Gives each store its own connection name. QSqlDatabase registers connections by name for the
// whole process, so two stores sharing a name would close or remove each other's connection.
std::atomic<int> g_connectionCounter{0};

// A null text would be bound as SQL NULL: keys are always texts.
QString keyText(const QString& text)
{
    // An empty string instead of null lets the NOT NULL key columns accept it, and lets WHERE
    // account = ? match rows saved under an empty key.
    return text.isNull() ? QStringLiteral("") : text;
}

// Values as [{"name": ..., "value": ...}] in list order; an unfilled field has no "value".
QString valuesToJson(const ProductValues& values)
{
    QJsonArray array;
    for (const QString& key : values.keys()) {
        QJsonObject entry{{QStringLiteral("name"), key}};
        const std::optional<QJsonValue> value = values.value(key);
        if (value) {
            // An over-long string drops the whole entry, so on load the field is missing
            // altogether rather than unfilled.
            if (value->isString() && value->toString().size() > DraftStore::kMaxValueChars) {
                qCDebug(lcStorage).noquote() << QStringLiteral("A value of field %1 is too long to keep").arg(key);
                continue;
            }
            entry.insert(QStringLiteral("value"), *value);
        }
        array.append(entry);
    }
    // Compact text built in key order, so equal contents give equal text and hence an equal
    // fingerprint.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString attributesToJson(const ProductAttributes& attributes)
{
    QJsonArray array;
    for (const QString& name : attributes.keys()) {
        array.append(QJsonObject{{QStringLiteral("name"), name},
            {QStringLiteral("values"), QJsonArray::fromStringList(attributes.value(name))}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QJsonArray> parseArray(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A parse error, or a document that is not an array, makes the row unreadable.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    return document.array();
}

std::optional<Product> productFromRow(const QString& valuesJson, const QString& attributesJson)
{
    const std::optional<QJsonArray> values = parseArray(valuesJson);
    const std::optional<QJsonArray> attributes = parseArray(attributesJson);
    // If either column is unreadable, load() skips the whole row.
    if (!values || !attributes) {
        return std::nullopt;
    }
    Product product;
    for (const QJsonValue& entry : *values) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value(u"name").toString();
        // An entry without a name is skipped rather than failing the row.
        if (name.isEmpty()) {
            continue;
        }
        const QJsonValue value = object.value(u"value");
        // A missing "value" restores an unfilled field (nullopt), as valuesToJson() wrote it; an
        // explicit JSON null stays a null value.
        product.values.insert(name, value.isUndefined() ? std::nullopt : std::optional<QJsonValue>(value));
    }
    for (const QJsonValue& entry : *attributes) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value(u"name").toString();
        if (name.isEmpty()) {
            continue;
        }
        QStringList list;
        for (const QJsonValue& value : object.value(u"values").toArray()) {
            // A value in the list that is not a string becomes an empty string.
            list.append(value.toString());
        }
        product.attributes.insert(name, list);
    }
    return product;
}

// SQLite's own word that the file is not a database or is damaged; anything else (busy, locked,
// no permission, no space, an I/O error) may pass.
bool isCorruption(const QSqlError& error)
{
    bool isNumber = false;
    // SQLite extended result codes keep the primary code in their low eight bits, so masking with
    // 0xff maps an extended corruption code to kSqliteCorrupt. A code that is not a number never
    // counts as corruption.
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    return isNumber && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

// Tells a row another process changed, which still exists, from one deleted meanwhile. finish()
// frees the query so save() can prepare its next statement on it.
bool rowExists(QSqlQuery& query, qint64 id)
{
    query.prepare(QStringLiteral("SELECT 1 FROM draft_products WHERE id = ?"));
    query.addBindValue(id);
    const bool exists = query.exec() && query.next();
    query.finish();
    return exists;
}

QByteArray fingerprintOf(const QString& values, const QString& attributes)
{
    // SHA-1 of the values, a zero byte, then the attributes. The separator keeps a split such as
    // "ab" plus "c" apart from "a" plus "bc". The hash only serves to recognise unchanged content.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(values.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(attributes.toUtf8());
    return hash.result();
}

} // namespace

// An empty path picks the default file. Nothing is opened here: the first call that needs the file
// opens it.
DraftStore::DraftStore(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
    , m_connectionName(QStringLiteral("quiverly-drafts-%1").arg(g_connectionCounter.fetch_add(1)))
{
}

DraftStore::~DraftStore()
{
    closeConnection();
}

QString DraftStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kFileName;
}

void DraftStore::closeConnection()
{
    if (!QSqlDatabase::contains(m_connectionName)) {
        return;
    }
    {
        // Held in its own block so no copy of the connection is alive when removeDatabase() runs,
        // which Qt expects.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
}

DraftStore::OpenResult DraftStore::openAndPrepare()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot create the drafts directory");
        return OpenResult::failed;
    }
    // What the user prepares is theirs alone: the folder 0700, the file 0600 from its creation on
    // (SQLite gives its WAL and shared-memory files the database file's permissions).
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(m_filePath);
    // Creating the empty file here with owner-only permissions means it never exists with wider
    // ones before SQLite opens it.
    if (!file.exists() && file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        file.close();
    }
    if (QFileInfo(m_filePath).isFile()) {
        // A file that already existed is narrowed to the owner too.
        QFile::setPermissions(m_filePath, QFile::ReadOwner | QFile::WriteOwner);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
    db.setDatabaseName(m_filePath);
    // Other processes use the same file: a locked database is retried for up to kBusyTimeoutMs
    // before a statement fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot open the drafts file: ") + db.lastError().text();
        return OpenResult::failed;
    }
    QSqlQuery query(db);
    const auto failure = [&query](QStringView what) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot %1 the drafts file: ").arg(what)
                + query.lastError().text();
        // Only SQLite's corruption codes lead ensureOpen() to set the file aside; any other
        // failure leaves the file where it is.
        return isCorruption(query.lastError()) ? OpenResult::corrupt : OpenResult::failed;
    };
    // A file that is not a database fails at its first statement that reads it.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        return failure(u"prepare");
    }
    // quick_check returns a single row "ok" for a sound file and otherwise rows describing the
    // damage; only the first row is compared.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        return failure(u"check");
    }
    if (query.value(0).toString() != u"ok") {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file is damaged: ") + query.value(0).toString();
        return OpenResult::corrupt;
    }
    query.finish();
    // IMMEDIATE takes the write lock at once, so two processes opening the same file migrate it
    // one after the other rather than both at the same time.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return failure(u"prepare");
    }
    bool ok = query.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS draft_products (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account TEXT NOT NULL, company TEXT NOT NULL, position INTEGER NOT NULL, is_current INTEGER NOT NULL, "
        "product_values TEXT NOT NULL, attributes TEXT NOT NULL)"));
    ok = ok
        && query.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS draft_products_by_key ON draft_products (account, company, position)"));
    // Each content write raises a row's revision: a process writes over a row only when it still
    // holds the revision it last read or wrote there (files of earlier versions lack the column).
    ok = ok && query.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('draft_products') WHERE name = 'revision'"));
    // No row means the column is missing; it is added with revision 0 for every existing row.
    if (ok && !query.next()) {
        query.finish();
        ok = query.exec(QStringLiteral("ALTER TABLE draft_products ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"));
    }
    query.finish();
    // Files of earlier versions kept one list per key, rows numbered by position.
    ok = ok
        && query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'product_drafts'"));
    // The old rows are copied in key and position order, so the new AUTOINCREMENT ids follow that
    // order. The old table is dropped in the same transaction, so a failure leaves both tables as
    // they were.
    if (ok && query.next()) {
        query.finish();
        ok = query.exec(QStringLiteral("INSERT INTO draft_products (account, company, position, is_current, "
                                       "product_values, attributes) SELECT account, company, position, is_current, "
                                       "product_values, attributes FROM product_drafts ORDER BY account, company, "
                                       "position"))
            && query.exec(QStringLiteral("DROP TABLE product_drafts"));
    }
    query.finish();
    if (!ok) {
        const OpenResult result = failure(u"prepare");
        // The error is taken from the failing statement first; the rollback runs on a separate
        // query.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return result;
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const OpenResult result = failure(u"prepare");
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return result;
    }
    return OpenResult::ok;
}

void DraftStore::setAsideCorruptFile()
{
    // The UTC time to the millisecond is appended, so repeated set-asides get distinct names.
    const QString aside
        = m_filePath + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz");
    if (QFile::rename(m_filePath, aside)) {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file could not be read and was set aside as ")
                + aside;
        // What belonged to the set-aside file goes with it; a new file starts without them.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::rename(m_filePath + suffix, aside + suffix);
        }
    } else {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file could not be read nor set aside");
    }
}

bool DraftStore::ensureOpen()
{
    if (m_open) {
        return true;
    }
    OpenResult result = openAndPrepare();
    // A corrupt file is closed, moved aside and opened afresh once. If it is still in place
    // because the rename failed, the store gives up rather than opening it again. m_owned is
    // cleared because its row ids belonged to the old file.
    if (result == OpenResult::corrupt) {
        closeConnection();
        setAsideCorruptFile();
        m_owned.clear();
        result = QFile::exists(m_filePath) ? OpenResult::failed : openAndPrepare();
    }
    if (result == OpenResult::ok) {
        m_open = true;
        return true;
    }
    // Every failure closes the connection, so the next call tries to open from the start.
    closeConnection();
    qCWarning(lcStorage).noquote() << QStringLiteral("Drafts are not kept for now: the drafts file cannot be opened");
    return false;
}

// written() follows every success. writeFailed() is emitted only for the first failure after the
// last success, so a run of failures is reported once.
void DraftStore::noteResult(bool ok)
{
    if (ok) {
        m_failing = false;
        Q_EMIT written();
        return;
    }
    if (!m_failing) {
        m_failing = true;
        Q_EMIT writeFailed();
    }
}

// Stores products as the whole list for the key. A currentIndex outside 0 to size minus 1 marks no
// row as current.
bool DraftStore::save(
    const QString& account, const QString& company, const QList<Product>& products, qsizetype currentIndex)
{
    if (!ensureOpen()) {
        noteResult(false);
        return false;
    }
    const Key key{keyText(account), keyText(company)};
    // Only rows this process read or wrote under this key are reused or deleted; rows of other
    // processes stay.
    const QList<OwnedRow> owned = m_owned.value(key);

    // Each product keeps the row it had: an unchanged one is found by its content, the others take
    // this process's remaining rows in order; what is left over gets a new row.
    struct Pending {
        QString values;
        QString attributes;
        QByteArray fingerprint;
        qint64 id = 0;
        qint64 revision = 0;
        bool unchanged = false;
    };
    QList<Pending> pending;
    pending.reserve(products.size());
    for (const Product& product : products) {
        Pending row;
        row.values = valuesToJson(product.values);
        row.attributes = attributesToJson(product.attributes);
        row.fingerprint = fingerprintOf(row.values, row.attributes);
        pending.append(std::move(row));
    }
    // First pass: a product whose fingerprint equals an owned row's takes that row as unchanged.
    // Each owned row is taken at most once, so two equal products need two equal rows.
    QList<bool> taken(owned.size(), false);
    for (Pending& row : pending) {
        for (qsizetype i = 0; i < owned.size(); ++i) {
            if (!taken.at(i) && owned.at(i).fingerprint == row.fingerprint) {
                taken[i] = true;
                row.id = owned.at(i).id;
                row.revision = owned.at(i).revision;
                row.unchanged = true;
                break;
            }
        }
    }
    // Second pass: each product still without a row takes the next untaken owned row. For example,
    // with owned rows 1 (content a) and 2 (content b) and products [b, edited a, new], the first
    // pass gives row 2 to b, this pass gives row 1 to edited a, and new is left for an insert.
    qsizetype next = 0;
    for (Pending& row : pending) {
        if (row.id != 0) {
            continue;
        }
        while (next < owned.size() && taken.at(next)) {
            ++next;
        }
        if (next < owned.size()) {
            taken[next] = true;
            row.id = owned.at(next).id;
            row.revision = owned.at(next).revision;
        }
    }

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot start a drafts transaction: ")
                + query.lastError().text();
        noteResult(false);
        return false;
    }
    bool ok = true;
    // Owned rows that no product took are deleted. The key in the WHERE clause leaves alone a row
    // that was filed under another account meanwhile (see adopt()).
    for (qsizetype i = 0; ok && i < owned.size(); ++i) {
        if (taken.at(i)) {
            continue;
        }
        query.prepare(QStringLiteral("DELETE FROM draft_products WHERE id = ? AND account = ? AND company = ?"));
        query.addBindValue(owned.at(i).id);
        query.addBindValue(key.first);
        query.addBindValue(key.second);
        ok = query.exec();
    }
    QList<OwnedRow> nowOwned;
    for (qsizetype i = 0; ok && i < pending.size(); ++i) {
        Pending& row = pending[i];
        // i is the list position, so is_current is set only on the row written for the product at
        // currentIndex.
        const int isCurrent = i == currentIndex ? 1 : 0;
        if (row.id != 0) {
            // Written over only at the revision this process knows: a row another process changed
            // since is theirs, and this product gets a row of its own below.
            if (row.unchanged) {
                query.prepare(QStringLiteral("UPDATE draft_products SET position = ?, is_current = ? "
                                             "WHERE id = ? AND account = ? AND company = ? AND revision = ?"));
            } else {
                query.prepare(QStringLiteral("UPDATE draft_products SET position = ?, is_current = ?, "
                                             "product_values = ?, attributes = ?, revision = revision + 1 "
                                             "WHERE id = ? AND account = ? AND company = ? AND revision = ?"));
            }
            query.addBindValue(qlonglong(i));
            query.addBindValue(isCurrent);
            if (!row.unchanged) {
                query.addBindValue(row.values);
                query.addBindValue(row.attributes);
            }
            query.addBindValue(row.id);
            query.addBindValue(key.first);
            query.addBindValue(key.second);
            query.addBindValue(row.revision);
            ok = query.exec();
            // No affected row means the row has gone or its revision has moved on since this
            // process last saw it.
            if (ok && query.numRowsAffected() > 0) {
                row.revision += row.unchanged ? 0 : 1;
            } else if (ok && row.unchanged && rowExists(query, row.id)) {
                // Another process edited this product since: its newer text stays, and this process
                // writes its own only when the user changes it here.
                nowOwned.append(OwnedRow{row.id, row.fingerprint, row.revision});
                continue;
            } else if (ok) {
                // Gone meanwhile (another process saved or cleared it) or changed by another process
                // while this one changed it too: this process still shows the product, so it is
                // written again, beside the other process's version.
                row.id = 0;
            }
        }
        if (ok && row.id == 0) {
            query.prepare(QStringLiteral("INSERT INTO draft_products (account, company, position, is_current, "
                                         "product_values, attributes) VALUES (?, ?, ?, ?, ?, ?)"));
            query.addBindValue(key.first);
            query.addBindValue(key.second);
            query.addBindValue(qlonglong(i));
            query.addBindValue(isCurrent);
            query.addBindValue(row.values);
            query.addBindValue(row.attributes);
            ok = query.exec();
            // A new row starts at revision 0, the column's default.
            row.id = ok ? query.lastInsertId().toLongLong() : 0;
            row.revision = 0;
        }
        nowOwned.append(OwnedRow{row.id, row.fingerprint, row.revision});
    }
    if (!ok) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot write the drafts: ") + query.lastError().text();
        // On any failure the transaction leaves nothing behind and m_owned stays as it was, so a
        // later save works from the same known rows.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        noteResult(false);
        return false;
    }
    query.finish();
    if (!query.exec(QStringLiteral("COMMIT"))) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot commit the drafts: ") + query.lastError().text();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        noteResult(false);
        return false;
    }
    // An empty list drops the key, so remove() then finds nothing of this process's and returns at
    // once.
    if (nowOwned.isEmpty()) {
        m_owned.remove(key);
    } else {
        m_owned.insert(key, nowOwned);
    }
    noteResult(true);
    return true;
}

// Returns nullopt both when reading fails and when the key has no readable drafts.
std::optional<DraftStore::Drafts> DraftStore::load(const QString& account, const QString& company)
{
    if (!ensureOpen()) {
        return std::nullopt;
    }
    const Key key{keyText(account), keyText(company)};
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("SELECT id, is_current, product_values, attributes, revision FROM draft_products "
                                 "WHERE account = ? AND company = ? ORDER BY position, id"));
    query.addBindValue(key.first);
    query.addBindValue(key.second);
    if (!query.exec()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot read the drafts: ") + query.lastError().text();
        return std::nullopt;
    }
    Drafts drafts;
    // Rows read here join the rows already known, so save() may later rewrite or delete them;
    // known rows that were not read stay known.
    QList<OwnedRow> owned = m_owned.value(key);
    int skipped = 0;
    bool hasCurrent = false;
    while (query.next()) {
        const QString values = query.value(2).toString();
        const QString attributes = query.value(3).toString();
        std::optional<Product> product = productFromRow(values, attributes);
        if (!product) {
            ++skipped;
            continue;
        }
        // What is read is what this process knows of the row from now on.
        const qint64 id = query.value(0).toLongLong();
        const OwnedRow read{id, fingerprintOf(values, attributes), query.value(4).toLongLong()};
        const auto known = std::find_if(owned.begin(), owned.end(), [id](const OwnedRow& row) { return row.id == id; });
        if (known == owned.end()) {
            owned.append(read);
        } else {
            *known = read;
        }
        // Only the first row flagged current counts; when none is flagged, currentIndex keeps
        // whatever value Drafts starts with.
        if (query.value(1).toInt() != 0 && !hasCurrent) {
            drafts.currentIndex = drafts.products.size();
            hasCurrent = true;
        }
        drafts.products.append(std::move(*product));
    }
    if (skipped > 0) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Skipped %1 unreadable draft(s)").arg(skipped);
    }
    if (drafts.products.isEmpty()) {
        return std::nullopt;
    }
    // Rows skipped as unreadable are never entered here, so save() and remove() never delete them.
    m_owned.insert(key, owned);
    return drafts;
}

// Deletes only this process's rows under the key. The check comes before ensureOpen(), so removing
// nothing never opens the file.
bool DraftStore::remove(const QString& account, const QString& company)
{
    const Key key{keyText(account), keyText(company)};
    const QList<OwnedRow> owned = m_owned.value(key);
    if (owned.isEmpty()) {
        return true; // nothing of this process's: rows it never read stay
    }
    if (!ensureOpen()) {
        noteResult(false);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    // A failed BEGIN skips the loop and falls through to the rollback below.
    bool ok = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (qsizetype i = 0; ok && i < owned.size(); ++i) {
        query.prepare(QStringLiteral("DELETE FROM draft_products WHERE id = ? AND account = ? AND company = ?"));
        query.addBindValue(owned.at(i).id);
        query.addBindValue(key.first);
        query.addBindValue(key.second);
        ok = query.exec();
    }
    query.finish();
    if (!ok || !query.exec(QStringLiteral("COMMIT"))) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot remove the drafts: ") + query.lastError().text();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        noteResult(false);
        return false;
    }
    m_owned.remove(key);
    noteResult(true);
    return true;
}

// Files every row of formerAccount and company under account in one statement, whichever process
// wrote them. The former key's known rows are forgotten rather than moved to the new key, so they
// must be read by load() again before save() or remove() will touch them. Neither written() nor
// writeFailed() is emitted here.
bool DraftStore::adopt(const QString& formerAccount, const QString& account, const QString& company)
{
    if (!ensureOpen()) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("UPDATE draft_products SET account = ? WHERE account = ? AND company = ?"));
    query.addBindValue(keyText(account));
    query.addBindValue(keyText(formerAccount));
    query.addBindValue(keyText(company));
    if (!query.exec()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot file the drafts under the server: ")
                + query.lastError().text();
        return false;
    }
    if (query.numRowsAffected() > 0) {
        qCDebug(lcStorage).noquote()
            << QStringLiteral("%1 draft(s) of an earlier version filed under the server").arg(query.numRowsAffected());
        m_owned.remove(Key{keyText(formerAccount), keyText(company)});
    }
    return true;
}

} // namespace quiverly
