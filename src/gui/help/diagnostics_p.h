#pragma once

// The checks behind Diagnostics. Private to the application; tests include it to run each check
// against a machine of their making.

#include "clipboard/clipboard_mode.h"
#include "gui/help/diagnostics.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

// The platform plugin Qt would start with and the display it would connect to. Evaluated before
// the application object exists: without a display, creating it would end the process.
class PlatformCheck final : public DiagnosticCheck
{
public:
    static constexpr std::chrono::milliseconds kConnectLimit{2000};

    PlatformCheck(QProcessEnvironment environment, QString pluginsDirectory);
    // The system's environment and Qt's plugin folder.
    static std::unique_ptr<PlatformCheck> forThisProcess();

    QCoro::Task<DiagnosticResult> run() override;
    DiagnosticResult evaluate() const;
    // "xcb", "wayland", "offscreen", ...: QT_QPA_PLATFORM's first choice, or Qt's default for the
    // session.
    QString platformName() const;

private:
    QString pluginFile(const QString& platform) const;
    std::optional<QString> displayProblem(const QString& platform) const;

    QProcessEnvironment m_environment;
    QString m_pluginsDirectory;
};

// The SQLite driver of Qt's SQL module (the product drafts): available, opens a database, answers.
class SqliteCheck final : public DiagnosticCheck
{
public:
    explicit SqliteCheck(QString driver = QStringLiteral("QSQLITE"));
    QCoro::Task<DiagnosticResult> run() override;

private:
    QString m_driver;
};

// What the session bus says about the Secret Service (the system keychain on Linux).
struct SecretServiceState {
    bool sessionBus = false;
    bool running = false;
    // Not running but started by the bus on first use.
    bool activatable = false;
    // The default collection: absent when there is none yet (or the service did not answer).
    std::optional<bool> defaultCollectionLocked;
};

class KeychainCheck final : public DiagnosticCheck
{
public:
    using Probe = std::function<SecretServiceState()>;

    // `memoryMode`: QUIVERLY_KEYCHAIN=memory is set (the Secret Service is then not used).
    KeychainCheck(Probe probe, bool memoryMode);
    static std::unique_ptr<KeychainCheck> forThisProcess();
    // Asks the session bus; every call has a time limit.
    static SecretServiceState probeSecretService();

    QCoro::Task<DiagnosticResult> run() override;

private:
    Probe m_probe;
    bool m_memoryMode;
};

// The browser engine module: found, built for this version, loads, and reads a small built-in page
// (built by its script) served on the loopback interface.
class BrowserEngineCheck final : public DiagnosticCheck
{
public:
    // `modulePaths`: where to look for the module (the installed layout when empty).
    explicit BrowserEngineCheck(QStringList modulePaths = {});
    QCoro::Task<DiagnosticResult> run() override;

    // The product name the built-in page's script writes.
    static QString builtInProductName();

private:
    QStringList m_modulePaths;
};

// The folders of the preferences and of the application's data: they exist or can be made, and a
// file can be written in each.
class FoldersCheck final : public DiagnosticCheck
{
public:
    FoldersCheck(QString preferencesFolder, QString dataFolder);
    static std::unique_ptr<FoldersCheck> forThisProcess();
    QCoro::Task<DiagnosticResult> run() override;

private:
    QString m_preferencesFolder;
    QString m_dataFolder;
};

// What the TLS support of Qt's network module reports.
struct TlsState {
    bool supported = false;
    QString backend;
    QString library;
    qsizetype trustedAuthorities = 0;
};

class TlsCheck final : public DiagnosticCheck
{
public:
    using Probe = std::function<TlsState()>;

    explicit TlsCheck(Probe probe = probeTls);
    static TlsState probeTls();
    QCoro::Task<DiagnosticResult> run() override;

private:
    Probe m_probe;
};

// The configured back-office server: answers its version request in time.
class BackofficeCheck final : public DiagnosticCheck
{
public:
    static constexpr std::chrono::milliseconds kTimeLimit{10'000};

    BackofficeCheck(QString baseUrl, QNetworkAccessManager* network);
    QCoro::Task<DiagnosticResult> run() override;

private:
    QString m_baseUrl;
    QNetworkAccessManager* m_network;
};

// The clipboard of the platform in use: the desktop's, how it is watched (`mode`, decided at
// start-up: data-control, X11, XWayland or focus only) and whether copies in other programs are
// announced or read on every poll. For focus only, it says how to see copies in the background.
class ClipboardCheck final : public DiagnosticCheck
{
public:
    explicit ClipboardCheck(QString platformName, std::optional<ClipboardMode> mode = std::nullopt);
    QCoro::Task<DiagnosticResult> run() override;

private:
    QString m_platformName;
    std::optional<ClipboardMode> m_mode;
};

} // namespace quiverly
