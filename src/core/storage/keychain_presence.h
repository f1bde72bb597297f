#pragma once

#include <QString>
#include <QStringView>

namespace quiverly
{

// What this application last knew of each of its items in the system keychain: present, absent
// or unknown, kept in the preferences under the item's name (never a value). An item known to be
// absent is not looked up, so a start with nothing stored neither loads the keychain's libraries
// nor waits for its service. The record errs towards "present": an item is only marked absent
// after the keychain said so or a removal succeeded; a write marks it present before it starts.
// A lost or reset preferences file makes every item unknown again, which is read as before.
class KeychainPresence
{
public:
    enum class State { Unknown, Present, Absent };

    // Without a file: the application's own preferences (QSettings' default location).
    explicit KeychainPresence(QString settingsFile = {});

    State state(QStringView key) const;
    void record(QStringView key, State state);

private:
    QString m_settingsFile;
};

} // namespace quiverly
