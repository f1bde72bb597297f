/*
 * Keeps each keychain item's presence as a text entry in a QSettings file: state() maps the entry
 * to a State, and record() writes or removes it. Each call opens the settings anew, so instances
 * naming the same file share one record.
 */
#include "storage/keychain_presence.h"

#include <QSettings>

#include <memory>

namespace quiverly
{

namespace
{

QString entryName(QStringView key)
{
    return QStringLiteral("keychain_items/") + key.toString();
}

std::unique_ptr<QSettings> open(const QString& file)
{
    // An empty name picks QSettings' default location for the application; any other name is read
    // as an INI file.
    return file.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

KeychainPresence::KeychainPresence(QString settingsFile)
    : m_settingsFile(std::move(settingsFile))
{
}

KeychainPresence::State KeychainPresence::state(QStringView key) const
{
    const QString value = open(m_settingsFile)->value(entryName(key)).toString();
    if (value == QLatin1String("present")) {
        return State::Present;
    }
    if (value == QLatin1String("absent")) {
        return State::Absent;
    }
    // A missing entry, or any text other than the two written here, reads as unknown.
    return State::Unknown;
}

void KeychainPresence::record(QStringView key, State state)
{
    // Most reads find what the record already says: the file is only written for a change.
    if (this->state(key) == state) {
        return;
    }
    const std::unique_ptr<QSettings> settings = open(m_settingsFile);
    switch (state) {
    case State::Present:
        settings->setValue(entryName(key), QStringLiteral("present"));
        break;
    case State::Absent:
        settings->setValue(entryName(key), QStringLiteral("absent"));
        break;
    case State::Unknown:
        // Unknown is kept as no entry at all, the same as a key never recorded.
        settings->remove(entryName(key));
        break;
    }
}

} // namespace quiverly
