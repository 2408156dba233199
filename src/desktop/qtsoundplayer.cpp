// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/qtsoundplayer.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

namespace kestrin {

namespace {

// Whether QSoundEffect is sure to load the WAV: a plain PCM file whose samples are all there, in
// whole frames. Qt 6.4 reads the file once and then waits for more that never comes, on a thread
// that the next sound and the exit wait for: a WAV cut short, or ending in part of a frame, would
// hang the program. Anything unusual goes to the media player, which copes or reports an error.
bool effectLoadsWhole(const QString &path, qint64 fileSize)
{
    QFile file;
    QString why;
    if (!openRegularFileForReading(file, path, why))
        return false;
    const QByteArray head = file.read(64 * 1024); // room for the chunks that come before "data"
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return false;
    qint64 frameBytes = 0;
    qint64 at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray id = head.mid(at, 4);
        const qint64 size = qFromLittleEndian<quint32>(bytes + at + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > head.size())
                return false;
            const quint16 format = qFromLittleEndian<quint16>(bytes + body);
            const quint16 channels = qFromLittleEndian<quint16>(bytes + body + 2);
            const quint16 align = qFromLittleEndian<quint16>(bytes + body + 12);
            const quint16 bits = qFromLittleEndian<quint16>(bytes + body + 14);
            if (format != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) ||
                align != channels * bits / 8)
                return false;
            frameBytes = align;
        } else if (id == "data") {
            return frameBytes > 0 && size > 0 && size % frameBytes == 0 && body + size <= fileSize;
        }
        // Readers differ on where the chunk after an odd-sized one starts.
        if (size % 2 != 0)
            return false;
        at = body + size;
    }
    return false;
}

} // namespace

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

QString QtSoundPlayer::alertSoundPath()
{
    QStringList roots;
    roots << xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    roots << dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);

    for (const QString &root : roots) {
        const QString base = root + QStringLiteral("/sounds/freedesktop/stereo/dialog-warning.");
        for (const char *suffix : {"oga", "ogg", "wav"}) {
            const QFileInfo candidate(base + QLatin1String(suffix));
            if (candidate.isFile())
                return candidate.absoluteFilePath();
        }
    }
    return {};
}

QtSoundPlayer::Route QtSoundPlayer::routeFor(const QString &path)
{
    const QFileInfo info(path);
    if (!notRegularFileReason(path).isEmpty() || !info.isFile())
        return Route::Alert;
    if (info.suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0 &&
        info.size() <= EffectSizeLimit && effectLoadsWhole(path, info.size()))
        return Route::Effect;
    return Route::Stream;
}

void QtSoundPlayer::playFile(const QString &path, bool loop)
{
    stop();
    const Route route = routeFor(path);
    if (route == Route::Alert) {
        playAlert();
        return;
    }
    m_lastRoute = route;
    m_alerting = false;
    start(path, loop, route);
}

void QtSoundPlayer::playAlert()
{
    stop();
    const QString path = alertSoundPath();
    const Route route = path.isEmpty() ? Route::Alert : routeFor(path);
    m_lastRoute = Route::Alert;
    if (route == Route::Alert) {
        QApplication::beep();
        return;
    }
    m_alerting = true;
    start(path, false, route);
}

void QtSoundPlayer::start(const QString &path, bool loop, Route route)
{
    if (route == Route::Effect)
        startEffect(path, loop);
    else
        startMedia(path, loop);
}

void QtSoundPlayer::stop()
{
    m_effectWanted = false;
    m_mediaWanted = false;
    m_fallbackPending = false;
    if (m_effect)
        m_effect->stop();
    if (m_player)
        m_player->stop();
}

void QtSoundPlayer::startEffect(const QString &path, bool loop)
{
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
        // A WAV the effect cannot decode (compressed data) goes to the media player instead.
        QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, m_effect.get(), [this] {
            if (m_effect->status() == QSoundEffect::Error && m_effectWanted) {
                m_effectWanted = false;
                startMedia(m_effect->source().toLocalFile(),
                           m_effect->loopCount() == QSoundEffect::Infinite);
            }
        });
    }
    const QUrl source = QUrl::fromLocalFile(path);
    // The same source again reports no new status, so a file the effect already failed on would
    // stay silent instead of reaching the media player.
    if (m_effect->source() == source && m_effect->status() == QSoundEffect::Error) {
        startMedia(path, loop);
        return;
    }
    m_effectWanted = true;
    m_effect->setSource(source);
    m_effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    m_effect->play();
}

void QtSoundPlayer::startMedia(const QString &path, bool loop)
{
    // The media backends of Qt 6.4 crash building a player with no audio output to send to.
    if (!m_player && QMediaDevices::audioOutputs().isEmpty()) {
        QApplication::beep();
        return;
    }
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        // A reminder's file that cannot be played still makes the reminder heard: the alert
        // instead, and a beep when the alert itself fails. Deferred, so the player is not
        // restarted from inside its own error report.
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(), [this] {
            if (!m_mediaWanted)
                return;
            m_mediaWanted = false;
            const bool alerting = m_alerting;
            m_fallbackPending = true;
            QTimer::singleShot(0, m_player.get(), [this, alerting] {
                if (!m_fallbackPending)
                    return; // stopped or replaced meanwhile
                m_fallbackPending = false;
                if (alerting)
                    QApplication::beep();
                else
                    playAlert();
            });
        });
    }
    m_mediaWanted = true;
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->setLoops(loop ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    m_player->play();
}

} // namespace kestrin
