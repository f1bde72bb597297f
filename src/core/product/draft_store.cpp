#include "product/draft_store.h"

#include "base/log.h"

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

#include <atomic>

namespace quiverly
{

namespace
{

constexpr QLatin1StringView kFileName("drafts.sqlite");
constexpr QLatin1StringView kDriver("QSQLITE");

std::atomic<int> g_connectionCounter{0};

// A null text would be bound as SQL NULL: keys are always texts.
QString keyText(const QString& text)
{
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
            if (value->isString() && value->toString().size() > DraftStore::kMaxValueChars) {
                qCDebug(lcStorage).noquote() << QStringLiteral("A value of field %1 is too long to keep").arg(key);
                continue;
            }
            entry.insert(QStringLiteral("value"), *value);
        }
        array.append(entry);
    }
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
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    return document.array();
}

std::optional<Product> productFromRow(const QString& valuesJson, const QString& attributesJson)
{
    const std::optional<QJsonArray> values = parseArray(valuesJson);
    const std::optional<QJsonArray> attributes = parseArray(attributesJson);
    if (!values || !attributes) {
        return std::nullopt;
    }
    Product product;
    for (const QJsonValue& entry : *values) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value(u"name").toString();
        if (name.isEmpty()) {
            continue;
        }
        const QJsonValue value = object.value(u"value");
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
            list.append(value.toString());
        }
        product.attributes.insert(name, list);
    }
    return product;
}

} // namespace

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
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
}

bool DraftStore::openAndPrepare()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot create the drafts directory");
        return false;
    }
    // What the user prepares is theirs alone: the folder 0700, the file 0600 from its creation on.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(m_filePath);
    if (!file.exists() && file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        file.close();
    }
    QFile::setPermissions(m_filePath, QFile::ReadOwner | QFile::WriteOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open()) {
        return false;
    }
    QSqlQuery query(db);
    // A file that is not a database fails at its first statement.
    return query.exec(QStringLiteral("PRAGMA quick_check")) && query.next() && query.value(0).toString() == u"ok"
        && query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS product_drafts ("
                                     "account TEXT NOT NULL, company TEXT NOT NULL, position INTEGER NOT NULL, "
                                     "is_current INTEGER NOT NULL, product_values TEXT NOT NULL, "
                                     "attributes TEXT NOT NULL, PRIMARY KEY (account, company, position))"));
}

void DraftStore::setAsideCorruptFile()
{
    const QString aside
        = m_filePath + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz");
    if (QFile::rename(m_filePath, aside)) {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file could not be read and was set aside as ")
                + aside;
    } else if (QFile::remove(m_filePath)) {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file could not be read and was removed");
    } else {
        qCWarning(lcStorage).noquote() << QStringLiteral("The drafts file could not be read nor set aside");
    }
}

bool DraftStore::ensureOpen()
{
    if (m_open) {
        return true;
    }
    if (openAndPrepare()) {
        m_open = true;
        return true;
    }
    closeConnection();
    if (QFile::exists(m_filePath)) {
        setAsideCorruptFile();
        if (openAndPrepare()) {
            m_open = true;
            return true;
        }
        closeConnection();
    }
    qCWarning(lcStorage).noquote() << QStringLiteral("Drafts are not kept: the drafts file cannot be opened");
    return false;
}

bool DraftStore::save(
    const QString& account, const QString& company, const QList<Product>& products, qsizetype currentIndex)
{
    if (!ensureOpen()) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot start a drafts transaction: ") + db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM product_drafts WHERE account = ? AND company = ?"));
    query.addBindValue(keyText(account));
    query.addBindValue(keyText(company));
    bool ok = query.exec();
    for (qsizetype i = 0; ok && i < products.size(); ++i) {
        query.prepare(QStringLiteral("INSERT INTO product_drafts (account, company, position, is_current, "
                                     "product_values, attributes) VALUES (?, ?, ?, ?, ?, ?)"));
        query.addBindValue(keyText(account));
        query.addBindValue(keyText(company));
        query.addBindValue(qlonglong(i));
        query.addBindValue(i == currentIndex ? 1 : 0);
        query.addBindValue(valuesToJson(products.at(i).values));
        query.addBindValue(attributesToJson(products.at(i).attributes));
        ok = query.exec();
    }
    if (!ok) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot write the drafts: ") + query.lastError().text();
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot commit the drafts: ") + db.lastError().text();
        db.rollback();
        return false;
    }
    Q_EMIT written();
    return true;
}

std::optional<DraftStore::Drafts> DraftStore::load(const QString& account, const QString& company)
{
    if (!ensureOpen()) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("SELECT is_current, product_values, attributes FROM product_drafts "
                                 "WHERE account = ? AND company = ? ORDER BY position"));
    query.addBindValue(keyText(account));
    query.addBindValue(keyText(company));
    if (!query.exec()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot read the drafts: ") + query.lastError().text();
        return std::nullopt;
    }
    Drafts drafts;
    int skipped = 0;
    while (query.next()) {
        std::optional<Product> product = productFromRow(query.value(1).toString(), query.value(2).toString());
        if (!product) {
            ++skipped;
            continue;
        }
        if (query.value(0).toInt() != 0) {
            drafts.currentIndex = drafts.products.size();
        }
        drafts.products.append(std::move(*product));
    }
    if (skipped > 0) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Skipped %1 unreadable draft(s)").arg(skipped);
    }
    if (drafts.products.isEmpty()) {
        return std::nullopt;
    }
    return drafts;
}

bool DraftStore::remove(const QString& account, const QString& company)
{
    if (!ensureOpen()) {
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("DELETE FROM product_drafts WHERE account = ? AND company = ?"));
    query.addBindValue(keyText(account));
    query.addBindValue(keyText(company));
    if (!query.exec()) {
        qCWarning(lcStorage).noquote() << QStringLiteral("Cannot remove the drafts: ") + query.lastError().text();
        return false;
    }
    Q_EMIT written();
    return true;
}

} // namespace quiverly
