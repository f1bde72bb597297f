#pragma once

// The application as `cmake --install` lays it out, in a temporary prefix.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace quiverly::test
{

class InstalledTree
{
public:
    static constexpr int kInstallTimeoutMs = 120'000;
    static constexpr int kToolTimeoutMs = 30'000;

    // Installs the build into the prefix; the output of a failed install is in error().
    bool install()
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return false;
        }
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(QUIVERLY_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(QUIVERLY_BUILD_DIR), QStringLiteral("--prefix"), prefix()});
        const bool finished = cmake.waitForFinished(kInstallTimeoutMs);
        m_error = QString::fromLocal8Bit(cmake.readAll());
        return finished && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    }

    QString prefix() const { return m_dir.filePath(QStringLiteral("prefix")); }
    QString path(const QString& relative) const { return prefix() + QLatin1Char('/') + relative; }
    QString scratch(const QString& relative) const { return m_dir.filePath(relative); }
    QString error() const { return m_error; }

    static QString appId() { return QStringLiteral(QUIVERLY_APP_ID); }
    QString desktopFile() const
    {
        return path(QStringLiteral("share/applications/") + appId() + QStringLiteral(".desktop"));
    }
    QString metainfoFile() const
    {
        return path(QStringLiteral("share/metainfo/") + appId() + QStringLiteral(".metainfo.xml"));
    }

    // The value of `key` in the installed desktop entry's main group (untranslated).
    QString desktopEntryValue(const QString& key) const
    {
        QFile file(desktopFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const QString prefixText = key + QLatin1Char('=');
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(prefixText)) {
                return line.mid(prefixText.size());
            }
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QString m_error;
};

// Runs a program to its end; its exit code, or -1 when it could not run or timed out. The merged
// output goes to `output`.
inline int runTool(const QString& program, const QStringList& arguments, QString* output = nullptr,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(InstalledTree::kToolTimeoutMs);
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

} // namespace quiverly::test
