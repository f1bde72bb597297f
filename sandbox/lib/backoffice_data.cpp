// Storage of the sandbox back-office: tables, seed data, accounts, tokens and JSON views of rows.
#include "backoffice_api.h"
#include "sandbox_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace quiverly::sandbox
{

namespace
{

// Sizes in bytes: a 16-byte random salt per password, a 32-byte PBKDF2 output (the size of a
// SHA-256 digest), and 32 random bytes per token.
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kTokenBytes = 32;
// Shared by every Backoffice. createUser reads it once per account and stores the value beside the
// hash, so changing it later leaves existing passwords verifiable.
std::atomic<int> g_passwordIterations{Backoffice::kDefaultPasswordIterations};

// Fills `count` bytes from the system's secure generator. Qt::Uninitialized skips zero-filling,
// since every byte is overwritten.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// Encodes 32 random bytes (256 bits) as base64url without padding. That gives 43 characters from
// A–Z, a–z, 0–9, '-' and '_', which can go into URLs and JSON unchanged.
QString randomToken()
{
    return QString::fromLatin1(
        randomBytes(kTokenBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Tokens are kept only as hashes: a copy of the database does not open sessions.
QByteArray tokenHash(const QString& token)
{
    // No salt is used, so the same token always gives the same hash and can be found by equality
    // on token_hash, the tokens table's primary key.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// Milliseconds since the Unix epoch. Expiry, creation, login and message times are all stored in
// this unit.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Renders a stored millisecond time as UTC ISO 8601 with milliseconds: 0 gives
// "1970-01-01T00:00:00.000Z".
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Appends the first 12 hex digits of a random UUID to the prefix. Id128 has no braces or dashes,
// so "usr_" and "cmp_" ids are 16 characters long.
QString newId(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Runs a prepared query. On failure it copies the driver's error text into `error` and returns
// false, so the setup steps can stop and report why.
bool exec(QSqlQuery& query, QString& error)
{
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// Any text that is not a JSON object, whether empty, an array or invalid, yields an empty object
// rather than an error.
QJsonObject parseJsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString toText(const QJsonObject& object)
{
    // Stores data in compact form on one line; an empty object becomes "{}".
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds one entry of the field schema. fieldSchemaFields then adds flags such as required,
// optional, options or defaultValue.
QJsonObject field(const QString& name, const QString& label, const QString& type, int order)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("label"), label}, {QStringLiteral("type"), type},
        {QStringLiteral("order"), order}};
}

// One choice of a relation field: a numeric value and the label shown for it.
QJsonObject option(int value, const QString& label)
{
    return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

} // namespace

void Backoffice::setPasswordIterations(int iterations)
{
    // Values below 1 are raised to 1, since PBKDF2 needs at least one iteration. Only passwords
    // hashed afterwards use the new count.
    g_passwordIterations = qMax(1, iterations);
}

QList<DemoAccount> Backoffice::demoAccounts()
{
    // The order matters because seed indexes the list. Index 0 is the demo company's
    // administrator, 1 the plain user, 2 the user with a second factor, and 3 the administrator of
    // the company without a CRM.
    return {
        {QStringLiteral("admin@example.com"), QStringLiteral("Demo-Admin-2024!"),
            QStringLiteral("administrator of Demo Outfitters (CRM configured)")},
        {QStringLiteral("user@example.com"), QStringLiteral("Demo-User-2024!"),
            QStringLiteral("plain user of Demo Outfitters; asked for consent at sign-in")},
        {QStringLiteral("2fa@example.com"), QStringLiteral("Demo-Secure-2024!"),
            QStringLiteral("user of Demo Outfitters with an e-mail second factor (code printed here)")},
        {QStringLiteral("nocrm@example.com"), QStringLiteral("Demo-NoCrm-2024!"),
            QStringLiteral("administrator of Fresh Start Shop, a company without a CRM")},
    };
}

QSqlDatabase Backoffice::db() const
{
    // Every query goes through the server's shared connection; nothing here opens or closes it.
    return m_server.database();
}

bool Backoffice::createSchema(QString& error)
{
    // users.email is UNIQUE with COLLATE NOCASE, so lookups and duplicate checks ignore case.
    // tokens is keyed by the token's hash, and ai_configs has one row per company.
    const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS companies (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                       "display_name TEXT, crm_type TEXT NOT NULL, crm_configured INTEGER NOT NULL, "
                       "is_demo INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE "
                       "NOCASE, name TEXT NOT NULL, first_name TEXT, last_name TEXT, role TEXT NOT NULL, "
                       "company_id TEXT NOT NULL, password_salt BLOB, password_hash BLOB, password_iterations "
                       "INTEGER, two_factor TEXT, consent_required INTEGER NOT NULL, consent_analytics INTEGER "
                       "NOT NULL, consent_marketing INTEGER NOT NULL, last_login INTEGER, created_at INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tokens (token_hash BLOB PRIMARY KEY, kind TEXT NOT NULL, "
                       "user_id TEXT, data TEXT, expires_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS products (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, "
                       "data TEXT NOT NULL, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS error_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id "
                       "TEXT, data TEXT NOT NULL, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS analytics_events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "user_id TEXT, data TEXT NOT NULL, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, "
                       "data TEXT NOT NULL, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS tickets (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT "
                       "NOT NULL, category TEXT NOT NULL, priority TEXT NOT NULL, subject TEXT NOT NULL, status "
                       "TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ticket_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "ticket_id INTEGER NOT NULL, user_id TEXT, sender_name TEXT NOT NULL, is_staff INTEGER NOT "
                       "NULL, content TEXT NOT NULL, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ai_configs (company_id TEXT PRIMARY KEY, config TEXT NOT NULL)"),
    };
    // Each statement gets its own query, run in list order. The first failure stops the loop with
    // its error text. Because every statement uses IF NOT EXISTS, running this on an existing
    // database changes nothing.
    for (const QString& statement : statements) {
        QSqlQuery query(db());
        query.prepare(statement);
        if (!exec(query, error)) {
            return false;
        }
    }
    return true;
}

// Seeds only when the users table is empty, so a database that already has accounts keeps its data
// on restart. The steps run in order: companies, the demo mark, the AI configuration (which needs
// that mark), users, then tickets.
bool Backoffice::seed(QString& error)
{
    QSqlQuery count(db());
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM users"));
    if (!exec(count, error) || !count.next()) {
        return false;
    }
    // Any existing user counts as an already seeded or used database; no other table is checked.
    if (count.value(0).toInt() > 0) {
        return true;
    }
    const QString demo = createCompany(QStringLiteral("Demo Outfitters"), QStringLiteral("odoo"), true);
    const QString fresh = createCompany(QStringLiteral("Fresh Start Shop"), QStringLiteral("odoo"), false);
    QSqlQuery mark(db());
    // createCompany has no is_demo parameter, so the flag is set here. setAIConfig without an
    // email and companyJson's CRM switch both find the demo company by this flag.
    mark.prepare(QStringLiteral("UPDATE companies SET is_demo = 1 WHERE id = ?"));
    mark.addBindValue(demo);
    if (!exec(mark, error)) {
        return false;
    }
    // Must follow the is_demo update, because setAIConfig with no email looks up the company
    // flagged as demo.
    if (!setAIConfig(demoAIConfig())) {
        error = QStringLiteral("cannot store the demo AI configuration");
        return false;
    }
    const auto accounts = demoAccounts();
    // A non-empty consent object marks consent as answered. The plain user gets an empty object
    // and is therefore asked at sign-in. The second-factor user's {"analytics": false} is
    // non-empty, so it counts as answered, with both flags off.
    const QJsonObject accepted{{QStringLiteral("analytics"), true}, {QStringLiteral("marketing"), false}};
    const QString admin = createUser(accounts[0].email, QStringLiteral("Ada Admin"), accounts[0].password,
        QStringLiteral("admin"), demo, {}, accepted);
    const QString plain = createUser(accounts[1].email, QStringLiteral("Paul Plain"), accounts[1].password,
        QStringLiteral("user"), demo, {}, QJsonObject());
    // The method "email" makes secondFactorOrSignedIn issue a code for this account instead of
    // signing it in directly.
    createUser(accounts[2].email, QStringLiteral("Sam Secure"), accounts[2].password, QStringLiteral("user"), demo,
        QStringLiteral("email"), QJsonObject{{QStringLiteral("analytics"), false}});
    createUser(accounts[3].email, QStringLiteral("Nora Newcomer"), accounts[3].password, QStringLiteral("admin"), fresh,
        {}, accepted);

    // A conversation waiting for the user, so that the support pages have something to show.
    const qint64 created = nowMs() - 26LL * 60 * 60 * 1000;
    // One ticket for the plain user, waiting for their answer. It was created 26 hours ago, and
    // its created_at and updated_at are the same.
    QSqlQuery ticket(db());
    ticket.prepare(QStringLiteral("INSERT INTO tickets (user_id, category, priority, subject, status, created_at, "
                                  "updated_at) VALUES (?, 'technical', 'medium', ?, 'waiting_customer', ?, ?)"));
    ticket.addBindValue(plain);
    ticket.addBindValue(QStringLiteral("Images do not appear after saving"));
    ticket.addBindValue(created);
    ticket.addBindValue(created);
    if (!exec(ticket, error)) {
        return false;
    }
    // The new ticket's id links the messages inserted below.
    const qint64 ticketId = ticket.lastInsertId().toLongLong();
    const QList<std::tuple<QString, bool, QString, qint64>> messages = {
        {QStringLiteral("Paul Plain"), false,
            QStringLiteral("When I save a product with two images, only the first one shows up in the shop."), created},
        {QStringLiteral("Support Team"), true,
            QStringLiteral("Thanks for the report! Could you tell us which shop the product page came from?"),
            created + 60LL * 60 * 1000},
    };
    // The user's message is stamped at the ticket's creation time and the staff reply one hour
    // later. Staff messages store a NULL user_id, which ticketJson uses to leave out userId and
    // userName.
    for (const auto& [sender, staff, content, at] : messages) {
        QSqlQuery message(db());
        message.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, "
                                       "content, created_at) VALUES (?, ?, ?, ?, ?, ?)"));
        message.addBindValue(ticketId);
        message.addBindValue(staff ? QVariant() : QVariant(plain));
        message.addBindValue(sender);
        message.addBindValue(staff ? 1 : 0);
        message.addBindValue(content);
        message.addBindValue(at);
        if (!exec(message, error)) {
            return false;
        }
    }
    // The administrator's tickets are seeded last, and a failure there fails the whole seed.
    return seedSupportTickets(admin, QStringLiteral("Ada Admin"), error);
}

// The demo administrator's tickets: one in every status, so that the tickets list, its filters and
// the closed conversation can be shown.
bool Backoffice::seedSupportTickets(const QString& userId, const QString& userName, QString& error)
{
    // Durations in milliseconds, matching nowMs.
    constexpr qint64 kMinute = 60LL * 1000;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    // `after` is a message's offset from the ticket's creation. A ticket's `age` is how long
    // before now it was created.
    struct Message {
        bool staff;
        QString content;
        qint64 after;
    };
    struct Ticket {
        QString category, priority, subject, status;
        qint64 age;
        QList<Message> messages;
    };
    // Five tickets in five different statuses: closed, resolved, waiting_customer, in_progress and
    // open.
    const QList<Ticket> tickets = {
        {QStringLiteral("bug_report"), QStringLiteral("high"), QStringLiteral("Crash when pasting a very large image"),
            QStringLiteral("closed"), 15 * kDay,
            {{false, QStringLiteral("The application closed when I pasted a 40 MB photo into the image strip."), 0},
                {true, QStringLiteral("Fixed in the latest version. Thanks for the detailed report!"), 2 * kDay}}},
        {QStringLiteral("general"), QStringLiteral("medium"), QStringLiteral("How do I export my saved products?"),
            QStringLiteral("resolved"), 9 * kDay,
            {{false, QStringLiteral("Is there a way to get a list of every product I saved this month?"), 0},
                {true, QStringLiteral("Yes: the back office lists them under Products, with an export button."),
                    3 * kHour}}},
        {QStringLiteral("billing"), QStringLiteral("medium"), QStringLiteral("Invoice counts one seat too many"),
            QStringLiteral("waiting_customer"), 2 * kDay,
            {{false, QStringLiteral("Our invoice for this month counts six seats, but we only have five users."), 0},
                {true, QStringLiteral("Could you tell us the invoice number so that we can check it?"), 5 * kHour}}},
        {QStringLiteral("technical"), QStringLiteral("high"), QStringLiteral("Cannot connect to our Odoo database"),
            QStringLiteral("in_progress"), 3 * kHour,
            {{false, QStringLiteral("The connection test says the database does not exist, but the name is right."), 0},
                {true, QStringLiteral("We are looking into it with your Odoo host and will come back to you today."),
                    40 * kMinute}}},
        {QStringLiteral("feature_request"), QStringLiteral("low"), QStringLiteral("Please add a barcode scanner field"),
            QStringLiteral("open"), 20 * kMinute,
            {{false, QStringLiteral("It would save us a lot of typing if barcodes could be scanned into the form."),
                0}}},
    };
    const qint64 now = nowMs();
    for (const Ticket& entry : tickets) {
        // Example: a ticket aged 3 hours whose last message comes 40 minutes after creation gets
        // created = now − 3 h and updated_at = now − 2 h 20 min.
        const qint64 created = now - entry.age;
        QSqlQuery ticket(db());
        ticket.prepare(QStringLiteral("INSERT INTO tickets (user_id, category, priority, subject, status, created_at, "
                                      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        // updated_at is the time of the last message. messages.last() needs at least one message
        // per ticket, which every entry above has.
        for (const QVariant& value :
            {QVariant(userId), QVariant(entry.category), QVariant(entry.priority), QVariant(entry.subject),
                QVariant(entry.status), QVariant(created), QVariant(created + entry.messages.last().after)}) {
            ticket.addBindValue(value);
        }
        if (!exec(ticket, error)) {
            return false;
        }
        const qint64 ticketId = ticket.lastInsertId().toLongLong();
        for (const Message& entryMessage : entry.messages) {
            QSqlQuery message(db());
            message.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, "
                                           "content, created_at) VALUES (?, ?, ?, ?, ?, ?)"));
            message.addBindValue(ticketId);
            // Customer messages carry the user's id and name. Staff messages carry NULL and
            // "Support Team".
            message.addBindValue(entryMessage.staff ? QVariant() : QVariant(userId));
            message.addBindValue(entryMessage.staff ? QStringLiteral("Support Team") : userName);
            message.addBindValue(entryMessage.staff ? 1 : 0);
            message.addBindValue(entryMessage.content);
            message.addBindValue(created + entryMessage.after);
            if (!exec(message, error)) {
                return false;
            }
        }
    }
    return true;
}

// display_name is set equal to name, and is_demo keeps its column default of 0. The generated id
// is returned to link users and configurations.
QString Backoffice::createCompany(const QString& name, const QString& crmType, bool configured)
{
    const QString id = newId(QStringLiteral("cmp_"));
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT INTO companies (id, name, display_name, crm_type, crm_configured) "
                                 "VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(name);
    query.addBindValue(crmType);
    query.addBindValue(configured ? 1 : 0);
    query.exec();
    return id;
}

// Returns the new id, or an empty string when the insert fails, for example for an address already
// stored in any case. An empty password stores NULL salt and hash. Otherwise PBKDF2-SHA-256 runs
// over a fresh 16-byte salt, and the iteration count is stored in the row so verifyPassword
// repeats the same count.
QString Backoffice::createUser(const QString& email, const QString& name, const QString& password, const QString& role,
    const QString& companyId, const QString& twoFactor, const QJsonObject& consent)
{
    const QString id = newId(QStringLiteral("usr_"));
    const int iterations = g_passwordIterations;
    QVariant salt;
    QVariant hash;
    if (!password.isEmpty()) {
        const QByteArray saltBytes = randomBytes(kSaltBytes);
        salt = saltBytes;
        hash = QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, password.toUtf8(), saltBytes, iterations, kHashBytes);
    }
    // The first word becomes first_name and the rest last_name: "A B C" gives "A" and "B C". One
    // word leaves last_name NULL, and an empty name leaves both NULL.
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QSqlQuery query(db());
    query.prepare(QStringLiteral(
        "INSERT INTO users (id, email, name, first_name, last_name, role, company_id, password_salt, password_hash, "
        "password_iterations, two_factor, consent_required, consent_analytics, consent_marketing, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(id);
    query.addBindValue(email);
    query.addBindValue(name);
    query.addBindValue(parts.isEmpty() ? QVariant() : QVariant(parts.first()));
    query.addBindValue(parts.size() > 1 ? QVariant(parts.mid(1).join(QLatin1Char(' '))) : QVariant());
    query.addBindValue(role);
    query.addBindValue(companyId);
    query.addBindValue(salt);
    query.addBindValue(hash);
    query.addBindValue(iterations);
    query.addBindValue(twoFactor.isEmpty() ? QVariant() : QVariant(twoFactor));
    // consent_required is 1 only for an empty consent object. A missing analytics or marketing key
    // counts as not accepted.
    query.addBindValue(consent.isEmpty() ? 1 : 0);
    query.addBindValue(consent.value(u"analytics").toBool() ? 1 : 0);
    query.addBindValue(consent.value(u"marketing").toBool() ? 1 : 0);
    query.addBindValue(nowMs());
    return query.exec() ? id : QString();
}

// Derives the key again with the row's own salt and iteration count and compares it with the
// stored hash. An unknown user, a failed query or a NULL hash (an account registered through a
// provider) gives false.
bool Backoffice::verifyPassword(const QString& userId, const QString& password) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT password_salt, password_hash, password_iterations FROM users WHERE id = ?"));
    query.addBindValue(userId);
    if (!query.exec() || !query.next() || query.value(1).isNull()) {
        return false;
    }
    const QByteArray expected = query.value(1).toByteArray();
    const QByteArray actual = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
        query.value(0).toByteArray(), query.value(2).toInt(), kHashBytes);
    // Compared in constant time.
    if (expected.size() != actual.size()) {
        return false;
    }
    // OR-ing the XOR of each byte pair makes the loop run the full length every time. The result
    // is zero only when all 32 bytes match.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ actual[i]);
    }
    return difference == 0;
}

namespace
{

// The column order both lookups read by index into User's fields. Changing it means changing both
// constructions below.
constexpr auto kUserColumns = "id, email, name, first_name, last_name, role, company_id, two_factor, last_login";

} // namespace

// The trimmed address is compared through the column's NOCASE collation. NULL first_name,
// last_name and two_factor become empty strings, and a NULL last_login becomes 0. userJson and
// secondFactorOrSignedIn treat those values as absent.
std::optional<Backoffice::User> Backoffice::userByEmail(const QString& email) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT %1 FROM users WHERE email = ?").arg(QLatin1String(kUserColumns)));
    query.addBindValue(email.trimmed());
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    return User{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toString(), query.value(4).toString(), query.value(5).toString(), query.value(6).toString(),
        query.value(7).toString(), query.value(8).toLongLong()};
}

// Maps the row the same way as userByEmail, but matches the id exactly.
std::optional<Backoffice::User> Backoffice::userById(const QString& id) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(kUserColumns)));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    return User{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toString(), query.value(4).toString(), query.value(5).toString(), query.value(6).toString(),
        query.value(7).toString(), query.value(8).toLongLong()};
}

// Stores only the hash of a new random token, with its kind, an optional user and JSON data, and
// returns the plain token, which is kept nowhere else. An empty userId is stored as NULL. The
// expiry is now plus lifetime × 1000, so 900 s gives now + 900000 ms.
QString Backoffice::issueToken(
    const QString& kind, const QString& userId, qint64 lifetimeSeconds, const QJsonObject& data)
{
    const QString token = randomToken();
    QSqlQuery query(db());
    query.prepare(
        QStringLiteral("INSERT INTO tokens (token_hash, kind, user_id, data, expires_at) VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(tokenHash(token));
    query.addBindValue(kind);
    query.addBindValue(userId.isEmpty() ? QVariant() : QVariant(userId));
    query.addBindValue(toText(data));
    query.addBindValue(nowMs() + lifetimeSeconds * 1000);
    query.exec();
    return token;
}

// A token is found only when its hash, its kind and an unexpired time all match, so a token issued
// as one kind is refused as another. It returns the user id (empty for NULL) and the parsed data.
// With consume, the row is deleted after reading, which makes the token single-use.
std::optional<std::pair<QString, QJsonObject>> Backoffice::lookupToken(
    const QString& kind, const QString& token, bool consume)
{
    // An empty token is refused at once, so a missing field never reaches the query.
    if (token.isEmpty()) {
        return std::nullopt;
    }
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT user_id, data FROM tokens WHERE token_hash = ? AND kind = ? AND "
                                 "expires_at > ?"));
    query.addBindValue(tokenHash(token));
    query.addBindValue(kind);
    // The test is expires_at > now, so a token stops working exactly at its expiry time.
    query.addBindValue(nowMs());
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    auto result = std::make_pair(query.value(0).toString(), parseJsonObject(query.value(1).toString()));
    if (consume) {
        QSqlQuery remove(db());
        remove.prepare(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"));
        remove.addBindValue(tokenHash(token));
        remove.exec();
    }
    return result;
}

void Backoffice::expireAccessTokens()
{
    QSqlQuery query(db());
    // Setting the expiry to 0 fails the expires_at > now check for every access token. Refresh
    // tokens keep working, so clients can still renew.
    query.prepare(QStringLiteral("UPDATE tokens SET expires_at = 0 WHERE kind = 'access'"));
    query.exec();
}

// firstName, lastName and lastLogin are included only when set. A user who has never signed in has
// no lastLogin.
QJsonObject Backoffice::userJson(const User& user) const
{
    QJsonObject json{{QStringLiteral("id"), user.id}, {QStringLiteral("email"), user.email},
        {QStringLiteral("name"), user.name}, {QStringLiteral("role"), user.role}};
    if (!user.firstName.isEmpty()) {
        json.insert(QStringLiteral("firstName"), user.firstName);
    }
    if (!user.lastName.isEmpty()) {
        json.insert(QStringLiteral("lastName"), user.lastName);
    }
    if (user.lastLogin > 0) {
        json.insert(QStringLiteral("lastLogin"), isoTime(user.lastLogin));
    }
    return json;
}

// An unknown id gives an empty object. For the company flagged as demo, the stored CRM fields are
// replaced by the current CRM mode: None reports not configured, and Shopify reports "shopify".
// Other companies report their stored values. The settings and features are fixed.
QJsonObject Backoffice::companyJson(const QString& companyId) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT id, name, display_name, crm_type, crm_configured, is_demo FROM companies "
                                 "WHERE id = ?"));
    query.addBindValue(companyId);
    if (!query.exec() || !query.next()) {
        return {};
    }
    QString crmType = query.value(3).toString();
    bool configured = query.value(4).toBool();
    if (query.value(5).toBool()) {
        configured = m_crmMode != CrmMode::None;
        crmType = m_crmMode == CrmMode::Shopify ? QStringLiteral("shopify") : QStringLiteral("odoo");
    }
    return QJsonObject{{QStringLiteral("id"), query.value(0).toString()},
        {QStringLiteral("name"), query.value(1).toString()}, {QStringLiteral("displayName"), query.value(2).toString()},
        {QStringLiteral("crmType"), crmType}, {QStringLiteral("isCrmConfigured"), configured},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("currency"), QStringLiteral("EUR")}}},
        {QStringLiteral("features"), QJsonObject{{QStringLiteral("aiExtraction"), true}}}};
}

// Technical consent is always reported as accepted; analytics and marketing come from the row. An
// unknown user gives an empty object.
QJsonObject Backoffice::consentJson(const QString& userId) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT consent_required, consent_analytics, consent_marketing FROM users "
                                 "WHERE id = ?"));
    query.addBindValue(userId);
    if (!query.exec() || !query.next()) {
        return {};
    }
    auto accepted = [](bool value) { return QJsonObject{{QStringLiteral("accepted"), value}}; };
    return QJsonObject{{QStringLiteral("consentRequired"), query.value(0).toBool()},
        {QStringLiteral("consent"),
            QJsonObject{{QStringLiteral("technical"), accepted(true)},
                {QStringLiteral("analytics"), accepted(query.value(1).toBool())},
                {QStringLiteral("marketing"), accepted(query.value(2).toBool())}}}};
}

// The fixed schema in display order 1 to 15. It has two required fields, several optional ones,
// relation fields with options and defaults, and a company field marked visible false.
QJsonArray Backoffice::fieldSchemaFields() const
{
    QJsonObject name = field(QStringLiteral("name"), QStringLiteral("Product Name"), QStringLiteral("char"), 1);
    name.insert(QStringLiteral("required"), true);
    QJsonObject price = field(QStringLiteral("list_price"), QStringLiteral("Sales Price"), QStringLiteral("float"), 2);
    price.insert(QStringLiteral("required"), true);
    price.insert(QStringLiteral("description"), QStringLiteral("Price at which the product is sold"));
    QJsonObject reference
        = field(QStringLiteral("default_code"), QStringLiteral("Internal Reference"), QStringLiteral("char"), 3);
    QJsonObject category
        = field(QStringLiteral("categ_id"), QStringLiteral("Product Category"), QStringLiteral("many2one"), 4);
    category.insert(QStringLiteral("relation"), QStringLiteral("product.category"));
    category.insert(QStringLiteral("options"),
        QJsonArray{option(1, QStringLiteral("All")), option(2, QStringLiteral("All / Saleable")),
            option(3, QStringLiteral("All / Saleable / Outdoor"))});
    // A relation default is a [value, label] pair that matches one of the field's options.
    category.insert(QStringLiteral("defaultValue"), QJsonArray{1, QStringLiteral("All")});
    QJsonObject uom = field(QStringLiteral("uom_id"), QStringLiteral("Unit of Measure"), QStringLiteral("many2one"), 5);
    uom.insert(QStringLiteral("relation"), QStringLiteral("uom.uom"));
    uom.insert(QStringLiteral("options"),
        QJsonArray{option(1, QStringLiteral("Units")), option(2, QStringLiteral("kg")),
            option(3, QStringLiteral("Pack of 6"))});
    uom.insert(QStringLiteral("defaultValue"), QJsonArray{1, QStringLiteral("Units")});
    QJsonObject type = field(QStringLiteral("type"), QStringLiteral("Product Type"), QStringLiteral("selection"), 6);
    // Selection options are [value, label] arrays, unlike relation options, which are objects.
    type.insert(QStringLiteral("options"),
        QJsonArray{QJsonArray{QStringLiteral("consu"), QStringLiteral("Goods")},
            QJsonArray{QStringLiteral("service"), QStringLiteral("Service")},
            QJsonArray{QStringLiteral("combo"), QStringLiteral("Combo")}});
    QJsonObject description
        = field(QStringLiteral("description_sale"), QStringLiteral("Sales Description"), QStringLiteral("text"), 7);
    QJsonObject image = field(QStringLiteral("image_1920"), QStringLiteral("Image"), QStringLiteral("binary"), 8);
    QJsonObject barcode = field(QStringLiteral("barcode"), QStringLiteral("Barcode"), QStringLiteral("char"), 9);
    barcode.insert(QStringLiteral("optional"), true);
    QJsonObject cost = field(QStringLiteral("standard_price"), QStringLiteral("Cost"), QStringLiteral("monetary"), 10);
    cost.insert(QStringLiteral("optional"), true);
    cost.insert(QStringLiteral("help"), QStringLiteral("Purchase cost of one unit"));
    QJsonObject weight = field(QStringLiteral("weight"), QStringLiteral("Weight"), QStringLiteral("float"), 11);
    weight.insert(QStringLiteral("optional"), true);
    QJsonObject stock
        = field(QStringLiteral("min_qty"), QStringLiteral("Minimum Stock"), QStringLiteral("integer"), 12);
    stock.insert(QStringLiteral("optional"), true);
    stock.insert(QStringLiteral("defaultValue"), 0);
    QJsonObject saleOk = field(QStringLiteral("sale_ok"), QStringLiteral("Can be Sold"), QStringLiteral("boolean"), 13);
    saleOk.insert(QStringLiteral("optional"), true);
    saleOk.insert(QStringLiteral("defaultValue"), true);
    QJsonObject extraImage
        = field(QStringLiteral("image_secondary"), QStringLiteral("Second Image"), QStringLiteral("binary"), 14);
    extraImage.insert(QStringLiteral("optional"), true);
    QJsonObject hidden = field(QStringLiteral("company_id"), QStringLiteral("Company"), QStringLiteral("many2one"), 15);
    hidden.insert(QStringLiteral("visible"), false);
    hidden.insert(QStringLiteral("relation"), QStringLiteral("res.company"));
    return QJsonArray{name, price, reference, category, uom, type, description, image, barcode, cost, weight, stock,
        saleOk, extraImage, hidden};
}

// Appends a JSON record with the user and the current time. It returns the new row's AUTOINCREMENT
// id, which comes from the insert.
qint64 Backoffice::storeRow(const QString& table, const QString& userId, const QJsonObject& data)
{
    // `table` is one of the program's own names, never outside input.
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT INTO %1 (user_id, data, created_at) VALUES (?, ?, ?)").arg(table));
    query.addBindValue(userId);
    query.addBindValue(toText(data));
    query.addBindValue(nowMs());
    query.exec();
    return query.lastInsertId().toLongLong();
}

QJsonArray Backoffice::storedRows(const QString& table) const
{
    QSqlQuery query(db());
    // The table name is put into the text because placeholders cannot name tables. ORDER BY id
    // keeps insertion order, and a failed query gives an empty array.
    query.prepare(QStringLiteral("SELECT id, data FROM %1 ORDER BY id").arg(table));
    QJsonArray rows;
    if (query.exec()) {
        while (query.next()) {
            QJsonObject row = parseJsonObject(query.value(1).toString());
            // The id is inserted after parsing, so it replaces any "id" key inside the stored
            // data.
            row.insert(QStringLiteral("id"), query.value(0).toLongLong());
            rows.append(row);
        }
    }
    return rows;
}

QJsonArray Backoffice::storedProducts() const
{
    return storedRows(QStringLiteral("products"));
}

QJsonArray Backoffice::storedErrorReports() const
{
    return storedRows(QStringLiteral("error_reports"));
}

QJsonArray Backoffice::storedAnalyticsEvents() const
{
    return storedRows(QStringLiteral("analytics_events"));
}

QJsonArray Backoffice::storedFeedback() const
{
    return storedRows(QStringLiteral("feedback"));
}

// An unknown ticket gives an empty object. The id is returned as text, and the ticket number is
// the id zero-padded to six digits: 42 gives "TCK-000042". Messages follow in insertion order.
QJsonObject Backoffice::ticketJson(qint64 ticketId) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT id, category, priority, subject, status, created_at, updated_at FROM "
                                 "tickets WHERE id = ?"));
    query.addBindValue(ticketId);
    if (!query.exec() || !query.next()) {
        return {};
    }
    QJsonObject ticket{{QStringLiteral("id"), QString::number(query.value(0).toLongLong())},
        {QStringLiteral("ticketNumber"),
            QStringLiteral("TCK-%1").arg(query.value(0).toLongLong(), 6, 10, QLatin1Char('0'))},
        {QStringLiteral("category"), query.value(1).toString()},
        {QStringLiteral("priority"), query.value(2).toString()}, {QStringLiteral("subject"), query.value(3).toString()},
        {QStringLiteral("status"), query.value(4).toString()},
        {QStringLiteral("createdAt"), isoTime(query.value(5).toLongLong())},
        {QStringLiteral("updatedAt"), isoTime(query.value(6).toLongLong())}};
    QSqlQuery messages(db());
    messages.prepare(QStringLiteral("SELECT user_id, sender_name, is_staff, content, created_at FROM "
                                    "ticket_messages WHERE ticket_id = ? ORDER BY id"));
    messages.addBindValue(ticketId);
    QJsonArray list;
    if (messages.exec()) {
        while (messages.next()) {
            const bool staff = messages.value(2).toBool();
            // Staff messages report the role "superadmin" and all others "user".
            QJsonObject message{{QStringLiteral("senderName"), messages.value(1).toString()},
                {QStringLiteral("senderRole"), staff ? QStringLiteral("superadmin") : QStringLiteral("user")},
                {QStringLiteral("isStaff"), staff}, {QStringLiteral("content"), messages.value(3).toString()},
                {QStringLiteral("createdAt"), isoTime(messages.value(4).toLongLong())}};
            // userId and userName are added only for messages with a stored user id, so staff
            // messages have neither.
            if (!messages.value(0).isNull()) {
                message.insert(QStringLiteral("userId"), messages.value(0).toString());
                message.insert(QStringLiteral("userName"), messages.value(1).toString());
            }
            list.append(message);
        }
    }
    ticket.insert(QStringLiteral("messages"), list);
    return ticket;
}

QJsonObject Backoffice::demoAIConfig()
{
    struct Entry {
        const char* kind;
        const char* name;
        const char* model;
    };
    static constexpr Entry kEntries[] = {
        {"claude", "Claude (sandbox)", "claude-sonnet-4-20250514"},
        {"openai", "OpenAI (sandbox)", "gpt-4o-mini"},
        {"gemini", "Gemini (sandbox)", "gemini-2.0-flash"},
        {"mistral", "Mistral (sandbox)", "mistral-small-latest"},
        {"ollama", "Ollama (sandbox)", "llama3.2"},
    };
    // One provider per entry. The id is "ai_" plus the kind, priority runs 0 to 4 in list order,
    // and baseUrl is the path "/ai/" plus the kind.
    QJsonArray providers;
    int priority = 0;
    for (const Entry& entry : kEntries) {
        const QString kind = QString::fromLatin1(entry.kind);
        providers.append(QJsonObject{{QStringLiteral("id"), QString(QStringLiteral("ai_") + kind)},
            {QStringLiteral("provider"), kind}, {QStringLiteral("name"), QString::fromLatin1(entry.name)},
            // The emulators' key for a normal answer (a development fixture).
            {QStringLiteral("apiKey"), QStringLiteral("demo-key")},
            {QStringLiteral("model"), QString::fromLatin1(entry.model)},
            {QStringLiteral("baseUrl"), QString(QStringLiteral("/ai/") + kind)}, {QStringLiteral("enabled"), true},
            {QStringLiteral("priority"), priority++}});
    }
    return QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("providers"), providers}};
}

bool Backoffice::setAIConfig(const QJsonObject& config, const QString& email)
{
    // With no email, the company flagged as demo is chosen; LIMIT 1 picks one row if several carry
    // the flag. Otherwise the user's company is chosen. If no company is found, the answer is
    // false and nothing is written.
    QString companyId;
    if (email.isEmpty()) {
        QSqlQuery demo(db());
        demo.prepare(QStringLiteral("SELECT id FROM companies WHERE is_demo = 1 LIMIT 1"));
        if (demo.exec() && demo.next()) {
            companyId = demo.value(0).toString();
        }
    } else if (const auto user = userByEmail(email)) {
        companyId = user->companyId;
    }
    if (companyId.isEmpty()) {
        return false;
    }
    QSqlQuery query(db());
    // INSERT OR REPLACE on the company_id key overwrites the company's previous configuration as a
    // whole.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO ai_configs (company_id, config) VALUES (?, ?)"));
    query.addBindValue(companyId);
    query.addBindValue(QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    return query.exec();
}

} // namespace quiverly::sandbox
