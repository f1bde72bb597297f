/*
 * Owns the sandbox's HTTP server and its SQLite connection. start opens the database first, then
 * registers the health, backoffice, shop, scripted shop, AI, Odoo, Shopify and download routes,
 * and only then listens, so every route exists before the first connection. A failing step ends
 * start with m_error set. Each instance's connection name is unique, so several servers in one
 * process keep separate databases.
 */
#include "sandbox_server.h"

#include "ai_routes.h"
#include "backoffice_api.h"
#include "download_routes.h"
#include "odoo_routes.h"
#include "scripted_shop_routes.h"
#include "shop_routes.h"
#include "shopify_routes.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonObject>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

namespace quiverly::sandbox
{

// A UUID makes the connection name unique within QSqlDatabase's process-wide registry.
SandboxServer::SandboxServer(QObject* parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("sandbox-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

SandboxServer::~SandboxServer()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        // The false argument fetches the connection without opening it. Removing it frees the name
        // in the registry.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void SandboxServer::close()
{
    for (QTcpServer* listener : m_http.servers()) {
        listener->close();
        // Accepted connections are the listener's children.
        for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>()) {
            // Closing the listener only stops new accepts; abort drops connections already
            // accepted, including requests still being served.
            socket->abort();
        }
    }
}

bool SandboxServer::start(quint16 port, const QString& dataDir)
{
    if (!openDatabase(dataDir)) {
        return false;
    }
    registerHealthRoutes();
    if (!Backoffice::install(*this, m_error)) {
        return false;
    }
    registerShopRoutes(m_http, this);
    registerScriptedShopRoutes(m_http);
    registerAIRoutes(m_http, this);
    if (!OdooEmulator::install(*this, m_error)) {
        return false;
    }
    if (!ShopifyEmulator::install(*this, m_error)) {
        return false;
    }
    registerDownloadRoutes(m_http);
    // listen returns the bound port, or 0 on failure. When port 0 is requested, m_port holds the
    // port the system picked.
    m_port = m_http.listen(QHostAddress::LocalHost, port);
    if (m_port == 0) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        return false;
    }
    return true;
}

QString SandboxServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString SandboxServer::shopifyOrigin() const
{
    return baseUrl() + QStringLiteral("/shopify");
}

QString SandboxServer::shopifyAccessToken()
{
    return ShopifyEmulator::developmentAccessToken();
}

ShopifyEmulator* SandboxServer::shopify()
{
    return ShopifyEmulator::of(*this);
}

QSqlDatabase SandboxServer::database() const
{
    return QSqlDatabase::database(m_connectionName);
}

bool SandboxServer::openDatabase(const QString& dataDir)
{
    QString dir = dataDir;
    if (dir.isEmpty()) {
        // The temporary directory lives as long as m_tempDir and is removed with it, so the data
        // is discarded when the server is destroyed.
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            m_error = QStringLiteral("cannot create a temporary data directory");
            return false;
        }
        dir = m_tempDir->path();
    }
    if (!QDir().mkpath(dir)) {
        m_error = QStringLiteral("cannot create the data directory %1").arg(dir);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // An existing sandbox.sqlite in the directory is reopened, so state carries over between runs
    // given the same dataDir.
    db.setDatabaseName(QDir(dir).filePath(QStringLiteral("sandbox.sqlite")));
    if (!db.open()) {
        m_error = QStringLiteral("cannot open the database: ") + db.lastError().text();
        return false;
    }
    return true;
}

void SandboxServer::registerHealthRoutes()
{
    m_http.route(QStringLiteral("/healthz"), QHttpServerRequest::Method::Get, [] {
        return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}};
    });
}

} // namespace quiverly::sandbox
