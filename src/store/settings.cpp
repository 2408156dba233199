// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/settings.h"

#include "platform/paths.h"
#include "platform/regtools.h"

#include <QRegularExpression>

namespace kestrin {

namespace {

// Turns single values under the machine-wide settings key into flags, a directory, a minute and
// sync texts, and back. Writes of values go through the Reg helpers, where a result of 0 counts as
// success; the sync texts are read from the backend directly, so that looking at them creates
// nothing. The last check passes through lastCheckText and parseLastCheck, which keep the moment
// to the minute.
const QString ObsoleteWarnName = QStringLiteral("ObsoleteWarn");
const QString DeleteWarnName = QStringLiteral("DeleteWarn");
const QString PathName = QStringLiteral("Path");
const QString LastCheckName = QStringLiteral("LastCheck");
const QString TrayNoticeName = QStringLiteral("TrayNotice");
const QString SyncUrlName = QStringLiteral("SyncUrl");
const QString SyncUserName = QStringLiteral("SyncUser");

} // namespace

Settings::Warnings Settings::readWarnings()
{
    // Only the lowest byte counts, as the running flags are one byte wide: 256 is off.
    const auto flag = [this](const QString &name) {
        return (RegReadInteger(m_registry, RegRoot::LocalMachine, SettingsKey, name, 1) & 0xFF) !=
               0;
    };
    Warnings warnings;
    warnings.obsolete = flag(ObsoleteWarnName);
    warnings.deletion = flag(DeleteWarnName);
    return warnings;
}

bool Settings::writeWarnings(bool obsolete, bool deletion)
{
    // Both writes run before the results are combined, so a failure of the first does not keep the
    // second from being tried.
    const bool first = RegWriteInteger(m_registry, RegRoot::LocalMachine, SettingsKey,
                                       ObsoleteWarnName, obsolete ? 1 : 0) == 0;
    const bool second = RegWriteInteger(m_registry, RegRoot::LocalMachine, SettingsKey,
                                        DeleteWarnName, deletion ? 1 : 0) == 0;
    return first && second;
}

QString Settings::readPath()
{
    QString setting;
    // The result is not looked at: setting starts empty, and whatever it holds afterwards is what
    // gets converted.
    RegReadString(m_registry, RegRoot::LocalMachine, SettingsKey, PathName, setting);
    return dataDirectoryFromSetting(setting);
}

void Settings::writePath(const QString &dataDirectory)
{
    RegWriteString(m_registry, RegRoot::LocalMachine, SettingsKey, PathName, dataDirectory);
}

std::optional<QDateTime> Settings::readLastCheck()
{
    QString text;
    RegReadString(m_registry, RegRoot::LocalMachine, SettingsKey, LastCheckName, text);
    return parseLastCheck(text);
}

void Settings::writeLastCheck(const QDateTime &minute)
{
    RegWriteString(m_registry, RegRoot::LocalMachine, SettingsKey, LastCheckName,
                   lastCheckText(minute));
}

bool Settings::trayNoticeGiven()
{
    // The whole value counts here, not its lowest byte as for the warnings: 256 means given.
    return RegReadInteger(m_registry, RegRoot::LocalMachine, SettingsKey, TrayNoticeName, 0) != 0;
}

void Settings::setTrayNoticeGiven()
{
    RegWriteInteger(m_registry, RegRoot::LocalMachine, SettingsKey, TrayNoticeName, 1);
}

QString Settings::readSyncString(const QString &name)
{
    // Read without opening the key for writing: looking at the sync settings (each start, each
    // showing of Options) must not create a settings file that was not there.
    bool ok = false;
    const std::optional<RegValue> stored =
        m_registry.readValue(RegRoot::LocalMachine, SettingsKey, name, ok);
    // A value of another type reads as empty, just like a missing one.
    if (!ok || !stored || stored->type != RegValue::Type::String)
        return {};
    // The text ends at its first NUL, as a C string would: "ab", NUL, "cd" reads as "ab".
    const qsizetype nul = stored->text.indexOf(QChar(0));
    return nul < 0 ? stored->text : stored->text.left(nul);
}

QString Settings::readSyncUrl()
{
    // Trimmed on reading only: writeSync stores the text as given, and the user name keeps its
    // spaces.
    return readSyncString(SyncUrlName).trimmed();
}

QString Settings::readSyncUser()
{
    return readSyncString(SyncUserName);
}

bool Settings::writeSync(const QString &url, const QString &user)
{
    bool ok = true;
    for (const auto &[name, value] : {std::pair{SyncUrlName, url}, std::pair{SyncUserName, user}}) {
        if (!value.isEmpty()) {
            // The write stands before ok in the condition, so the user name is still written after
            // the address failed, and ok stays false.
            ok = RegWriteString(m_registry, RegRoot::LocalMachine, SettingsKey, name, value) == 0 &&
                 ok;
            continue;
        }
        // Nothing to keep: a value that is there goes, one that is not stays away.
        if (!readSyncString(name).isEmpty())
            ok = m_registry.deleteValue(RegRoot::LocalMachine, SettingsKey, name) && ok;
    }
    return ok;
}

QString lastCheckText(const QDateTime &minute)
{
    // The Z is literal text, so the conversion to UTC must come first: 10:29 at UTC+1 becomes
    // 09:29Z.
    return minute.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'"));
}

std::optional<QDateTime> parseLastCheck(const QString &text)
{
    // The seconds group captures nothing, so groups 1 to 5 are the same with or without it.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2})(?::\\d{2})?Z$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    // The pattern checks digits only: 2026-02-30 or 24:00 matches it and is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace kestrin
