#include "reminderstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSaveFile>

namespace kestrin {

namespace {

// Whether a damaged file is the one already kept: its size and a fast 64-bit hash. A
// cryptographic hash of a 100 MB file took most of a second, again on every reload while saves
// failed; nobody forges these files, so a fast hash tells them apart as well.
QByteArray contentHash(const QByteArray &contents)
{
    const quint64 key[2] = {quint64(contents.size()),
                            quint64(qHash(QByteArrayView(contents), size_t(0x6b657374)))};
    return QByteArray(reinterpret_cast<const char *>(key), sizeof key);
}

} // namespace

ReminderStore::ReminderStore(QString dataDirectory, DataFileFormat format)
    : m_format(std::move(format))
{
    setDataDirectory(dataDirectory);
}

void ReminderStore::setDataDirectory(const QString &dataDirectory)
{
    m_dataDirectory = QDir::fromNativeSeparators(dataDirectory);
    if (!m_dataDirectory.isEmpty() && !m_dataDirectory.endsWith(QLatin1Char('/')))
        m_dataDirectory += QLatin1Char('/');
    m_pendingCopy.reset();
    m_pendingMove = false;
}

QString ReminderStore::filePath() const
{
    return m_dataDirectory + QLatin1String(FileName);
}

LoadOutcome ReminderStore::LoadAlarms(TAlarmList &list)
{
    QFile file(filePath());
    if (!file.exists()) {
        m_pendingCopy.reset();
        m_pendingMove = false;
        return {LoadStatus::Missing, QStringLiteral("there is no file %1").arg(filePath())};
    }
    QByteArray contents;
    if (file.open(QIODevice::ReadOnly))
        contents = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        m_pendingMove = true;
        return {LoadStatus::Unreadable,
                QStringLiteral("%1 cannot be read: %2").arg(filePath(), file.errorString())};
    }
    file.close();
    m_pendingMove = false;

    LoadOutcome outcome = ParseAlarms(contents, list, m_format);
    if (!outcome.damaged() || contents.isEmpty()) {
        m_pendingCopy.reset();
        return outcome;
    }
    QString error;
    if (!keepDamagedCopy(contents, error))
        m_pendingCopy = contents;
    return outcome;
}

bool ReminderStore::keepDamagedCopy(const QByteArray &contents, QString &error)
{
    const QByteArray hash = contentHash(contents);
    if (hash == m_backedUpHash) {
        m_pendingCopy.reset();
        return true;
    }
    const SystemClock systemClock;
    const Clock &clock = m_clock ? *m_clock : systemClock;
    const QString base = filePath() + QStringLiteral(".damaged-") +
                         clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 10000; ++n) {
        const QString path = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        QFile copy(path);
        // NewOnly: an earlier copy is never overwritten, not even by a race.
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFile::exists(path))
                continue;
            error = copy.errorString();
            return false;
        }
        const bool written = copy.write(contents) == contents.size() && copy.flush();
        copy.close();
        if (!written || copy.error() != QFileDevice::NoError) {
            error = copy.errorString();
            copy.remove();
            return false;
        }
        m_backedUpHash = hash;
        m_lastBackup = path;
        m_pendingCopy.reset();
        return true;
    }
    error = QStringLiteral("too many copies of damaged files");
    return false;
}

bool ReminderStore::moveDamagedAside(QString &error)
{
    const SystemClock systemClock;
    const Clock &clock = m_clock ? *m_clock : systemClock;
    const QString base = filePath() + QStringLiteral(".damaged-") +
                         clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 10000; ++n) {
        const QString path = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        if (QFile::exists(path))
            continue;
        QFile file(filePath());
        if (!file.rename(path)) {
            error = file.errorString();
            return false;
        }
        m_lastBackup = path;
        m_pendingMove = false;
        return true;
    }
    error = QStringLiteral("too many copies of damaged files");
    return false;
}

SaveOutcome ReminderStore::failed(const QString &error)
{
    SaveOutcome outcome;
    outcome.ok = false;
    outcome.error = error;
    outcome.reportNow = !m_lastSaveFailed;
    m_lastSaveFailed = true;
    return outcome;
}

SaveOutcome ReminderStore::SaveAlarms(const TAlarmList &list)
{
    // A data file the user made read-only stays as it is: renaming a new file over it, as an
    // atomic save does, would succeed where writing into it is refused.
    const QFileInfo existing(filePath());
    if (existing.isFile() && !(existing.permissions() & QFileDevice::WriteOwner))
        return failed(QStringLiteral("the file is read-only"));

    QString error;
    if (m_pendingCopy && !keepDamagedCopy(*m_pendingCopy, error))
        return failed(QStringLiteral("the damaged file could not be kept: %1").arg(error));
    if (m_pendingMove && QFile::exists(filePath()) && !moveDamagedAside(error))
        return failed(QStringLiteral("the unreadable file could not be kept: %1").arg(error));
    m_pendingMove = false;

    const QByteArray bytes = SerializeAlarms(list, m_format);
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // A small file sits in the write buffer until flushed, and commit() does not notice a flush
    // that fails (a full disk): it would put the cut file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (!file.commit())
        return failed(file.errorString());
    m_lastSaveFailed = false;
    return {};
}

} // namespace kestrin
