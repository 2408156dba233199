// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/remindagainfile.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

namespace {

// Turns the queue of reminders to be shown again into JSON and back, and keeps it in one file.
// Entries go out through entryObject and remindAgainBytes and come back through parseRemindAgain
// and entryFrom, so a new field needs the same key in both entry functions. m_onDisk ties read and
// write together: it holds the bytes last read or written, empty bytes stand for no entries, and
// while it is unset the next write cannot be skipped. The data directory has to be set before
// either is called.
const QString FormatName = QStringLiteral("Kestrin remind-again queue");
constexpr int FormatVersion = 1;

// Enabled is not stored, because entryFrom sets it for each entry it accepts.
QJsonObject entryObject(const KeptRemindAgain &e)
{
    const TAlarmInfo &r = e.reminder;
    QJsonObject o{
        {QStringLiteral("due"), e.due.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("Description"), r.Description.text()},
        {QStringLiteral("AlarmTime"), r.AlarmTime},
        {QStringLiteral("StartDate"), r.StartDate},
        {QStringLiteral("Frequency"), r.Frequency},
        {QStringLiteral("Forever"), r.Forever},
        {QStringLiteral("UntilDate"), r.UntilDate},
        {QStringLiteral("PopupText"), r.PopupText},
        {QStringLiteral("SoundFile"), r.SoundFile},
        {QStringLiteral("ExecFile"), r.ExecFile},
        {QStringLiteral("DeleteAfterLast"), r.DeleteAfterLast},
        {QStringLiteral("LoopSound"), r.LoopSound},
    };
    // The key's presence alone marks a put-off warning; without it warningOf reads back invalid,
    // which means the reminder's own popup.
    if (e.warningOf.isValid())
        o.insert(QStringLiteral("warningOf"), e.warningOf.toUTC().toString(Qt::ISODateWithMs));
    return o;
}

// Missing or wrongly typed fields fall back to empty, 0 or false; only due, Description and a
// present warningOf can reject an entry.
std::optional<KeptRemindAgain> entryFrom(const QJsonObject &o)
{
    KeptRemindAgain e;
    e.due = QDateTime::fromString(o.value(QStringLiteral("due")).toString(), Qt::ISODateWithMs);
    TAlarmInfo &r = e.reminder;
    r.Description = o.value(QStringLiteral("Description")).toString();
    // The text must end in "Z": "2030-01-02T08:00:00.000" parses as local time and "+02:00" as an
    // offset, and both are refused.
    if (!e.due.isValid() || e.due.timeSpec() != Qt::UTC || r.Description.isEmpty())
        return std::nullopt;
    r.AlarmTime = o.value(QStringLiteral("AlarmTime")).toDouble();
    r.StartDate = o.value(QStringLiteral("StartDate")).toDouble();
    r.Frequency = o.value(QStringLiteral("Frequency")).toInt();
    r.Forever = o.value(QStringLiteral("Forever")).toBool();
    r.UntilDate = o.value(QStringLiteral("UntilDate")).toDouble();
    r.PopupText = o.value(QStringLiteral("PopupText")).toString();
    r.SoundFile = o.value(QStringLiteral("SoundFile")).toString();
    r.ExecFile = o.value(QStringLiteral("ExecFile")).toString();
    r.DeleteAfterLast = o.value(QStringLiteral("DeleteAfterLast")).toBool();
    r.LoopSound = o.value(QStringLiteral("LoopSound")).toBool();
    r.Enabled = true; // a copy in the queue is always presented
    const QJsonValue warningOf = o.value(QStringLiteral("warningOf"));
    // A null or a number under this key is not undefined; it becomes an empty text, fails to parse
    // and rejects the entry.
    if (!warningOf.isUndefined()) {
        e.warningOf = QDateTime::fromString(warningOf.toString(), Qt::ISODateWithMs);
        // A warning that cannot say what it warns of could be shown after its reminder.
        if (!e.warningOf.isValid() || e.warningOf.timeSpec() != Qt::UTC)
            return std::nullopt;
    }
    return e;
}

} // namespace

// QJsonObject keeps its keys sorted, so equal entries in the same order give equal bytes, which
// the comparison in write() relies on.
QByteArray remindAgainBytes(const std::vector<KeptRemindAgain> &entries)
{
    QJsonArray list;
    for (const KeptRemindAgain &e : entries)
        list.append(entryObject(e));
    const QJsonObject root{{QStringLiteral("format"), FormatName},
                           {QStringLiteral("version"), FormatVersion},
                           {QStringLiteral("entries"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<KeptRemindAgain>> parseRemindAgain(QByteArrayView bytes, QString &why,
                                                             int *skipped)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        why = QStringLiteral("it is not valid JSON (%1 at byte %2)")
                  .arg(error.errorString())
                  .arg(error.offset);
        return std::nullopt;
    }
    // A top-level array gives an empty object here and so fails the format check.
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != FormatName ||
        !root.value(QStringLiteral("entries")).isArray()) {
        why = QStringLiteral("it holds no list of reminders to show again");
        return std::nullopt;
    }
    std::vector<KeptRemindAgain> entries;
    int left = 0;
    // An element that is not an object becomes an empty one and counts as skipped: three elements,
    // one without "due", give two entries and a count of 1.
    for (const QJsonValue &v : root.value(QStringLiteral("entries")).toArray()) {
        if (const std::optional<KeptRemindAgain> e = entryFrom(v.toObject()))
            entries.push_back(*e);
        else
            ++left;
    }
    // Set only on success; the early returns leave the caller's value untouched.
    if (skipped)
        *skipped = left;
    return entries;
}

void RemindAgainFile::setDataDirectory(const QString &dataDirectory)
{
    m_dataDirectory = dataDirectory;
    // Otherwise the same entries would count as already written in the new folder.
    m_onDisk.reset();
}

QString RemindAgainFile::filePath() const
{
    // Plain concatenation, so the directory must end with a separator: "/data" would give
    // "/datakestrin.again".
    return m_dataDirectory + QLatin1String(FileName);
}

std::optional<std::vector<KeptRemindAgain>> RemindAgainFile::read(QString &why, int *skipped)
{
    why.clear();
    const QString path = filePath();
    // exists() follows links, so a dangling link needs the second test to reach the open instead
    // of passing for no file.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        m_onDisk = QByteArray();
        return std::nullopt;
    }
    QFile file;
    if (!openRegularFileForReading(file, path, why))
        return std::nullopt;
    // Checked before readAll() takes the whole content into memory; exactly 64 MiB is still
    // accepted.
    if (file.size() > MaxFileSize) {
        why = QStringLiteral("it is larger than any list of reminders to show again");
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even after a failure, so only error() tells a cut-off read
    // from a complete one.
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return std::nullopt;
    }
    std::optional<std::vector<KeptRemindAgain>> entries = parseRemindAgain(bytes, why, skipped);
    // The raw bytes are kept, so a file with skipped entries or other spacing differs from fresh
    // output and the next write replaces it.
    if (entries)
        m_onDisk = bytes;
    return entries;
}

bool RemindAgainFile::write(const std::vector<KeptRemindAgain> &entries, QString &why)
{
    const QByteArray bytes = entries.empty() ? QByteArray() : remindAgainBytes(entries);
    if (m_onDisk && *m_onDisk == bytes)
        return true;
    const QString path = filePath();
    if (entries.empty()) {
        // Nothing waits: no file, or (should it not go) one that says so.
        if (!QFileInfo(path).exists() || QFile::remove(path)) {
            syncFolderOf(path);
            m_onDisk = QByteArray();
            return true;
        }
        // An empty list reads back as no entries, so the old ones do not return although the file
        // remains.
        const QByteArray none = remindAgainBytes({});
        if (!writeFileAtomically(path, none, why))
            return false;
        m_onDisk = QByteArray();
        return true;
    }
    // On failure m_onDisk keeps its old value, so a later call with these entries tries again.
    if (!writeFileAtomically(path, bytes, why))
        return false;
    m_onDisk = bytes;
    return true;
}

} // namespace kestrin
