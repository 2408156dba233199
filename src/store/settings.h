// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registrybackend.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrin {

// The values Kestrin keeps under the settings key: their names, their defaults and how their
// stored form reads. Every call goes to the backend at once; nothing is cached, and what went
// wrong with the store the backend keeps for the caller to tell (RegistryBackend::takeProblems).
class Settings
{
public:
    explicit Settings(RegistryBackend &registry) : m_registry(registry) {}

    struct Warnings
    {
        bool obsolete = true; // ObsoleteWarn: run the obsolete-reminder sweep at start
        bool deletion = true; // DeleteWarn: ask before a reminder is removed
    };
    // ObsoleteWarn, then DeleteWarn; a missing one is written with its default, 1. A flag is on
    // when the lowest byte of its value is not 0, and on when its value cannot be read.
    Warnings readWarnings();
    // ObsoleteWarn, then DeleteWarn, as 1 or 0. False when either could not be written.
    bool writeWarnings(bool obsolete, bool deletion);

    // The data directory Path names, with its trailing separator; empty when Path is missing,
    // empty or cannot be read, which is when the caller writes the default one.
    QString readPath();
    void writePath(const QString &dataDirectory);

    // The minute LastCheck names (see parseLastCheck); nothing when it is missing or unreadable.
    std::optional<QDateTime> readLastCheck();
    void writeLastCheck(const QDateTime &minute);

    // TrayNotice, written as 0 when missing. A value that cannot be read counts as given, so an
    // unwritable setting does not repeat the notice at every start.
    bool trayNoticeGiven();
    void setTrayNoticeGiven();

    // SyncUrl and SyncUser (REG_SZ): the CalDAV calendar the list is kept in step with and the
    // user name for it; empty when missing or unreadable. No SyncUrl: no sync. A write of an
    // empty text removes the value, so a setting given up leaves no trace. False when it could
    // not be written.
    QString readSyncUrl();
    QString readSyncUser();
    bool writeSync(const QString &url, const QString &user);

private:
    QString readSyncString(const QString &name);

    RegistryBackend &m_registry;
};

// The LastCheck value for a minute: UTC in ISO 8601 to the minute, "2026-12-22T09:29Z".
QString lastCheckText(const QDateTime &minute);
// The minute a LastCheck value names (seconds, when given, are dropped); nothing when it is not
// of that form.
std::optional<QDateTime> parseLastCheck(const QString &text);

} // namespace kestrin
