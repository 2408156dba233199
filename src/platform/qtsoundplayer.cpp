#include "qtsoundplayer.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace kestrin {

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

QString QtSoundPlayer::alertSoundPath()
{
    QStringList roots;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    roots << (dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome);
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

void QtSoundPlayer::playFile(const QString &path, bool loop)
{
    stop();
    m_alerting = false;
    start(path, loop);
}

void QtSoundPlayer::playAlert()
{
    stop();
    const QString path = alertSoundPath();
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    m_alerting = true;
    start(path, false);
}

void QtSoundPlayer::start(const QString &path, bool loop)
{
    if (QFileInfo(path).suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0)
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
