#pragma once

#include <QHttpServer>
#include <QObject>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <memory>

namespace quiverly::sandbox
{

class ShopifyEmulator;

// A local stand-in for every outside server the application talks to, under one origin on
// 127.0.0.1, with its state in a SQLite file. Used by the demo and, in-process on port 0, by tests.
class SandboxServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SandboxServer)

public:
    static constexpr quint16 kDefaultPort = 8765;

    explicit SandboxServer(QObject* parent = nullptr);
    ~SandboxServer() override;

    // Opens the database under `dataDir` (a private temporary directory when empty) and listens on
    // 127.0.0.1:`port` (0 picks a free port). False with errorString() on failure.
    bool start(quint16 port = 0, const QString& dataDir = {});

    // Stops listening and drops every open connection: a request the server still holds (a slow
    // page) fails at once for its client, and later ones are refused.
    void close();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    QString errorString() const { return m_error; }

    // The Shopify store emulator's origin, "http://127.0.0.1:PORT/shopify": what replaces
    // "https://<shop>" for the application (its development origin override).
    QString shopifyOrigin() const;
    // The development access token of the seeded shop (also printed by quiverly-sandbox --seed).
    static QString shopifyAccessToken();
    ShopifyEmulator* shopify();

    QHttpServer& http() { return m_http; }
    QSqlDatabase database() const;

private:
    bool openDatabase(const QString& dataDir);
    void registerHealthRoutes();

    QHttpServer m_http;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_connectionName;
    QString m_error;
    quint16 m_port = 0;
};

} // namespace quiverly::sandbox
