// The real audio service: one QMediaPlayer with its QAudioOutput per player.

#include "platform/audio/audio_service.h"
#include "platform/guard.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace platform {
namespace {

class QtAudioSession final : public AudioSession {
public:
    QtAudioSession()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         guard([this](QMediaPlayer::MediaStatus status) {
                             // LoadedMedia comes again after every stop; only the first one
                             // after a new source means "prepared".
                             if (status == QMediaPlayer::LoadedMedia && m_awaitingPrepared) {
                                 m_awaitingPrepared = false;
                                 if (onPrepared)
                                     onPrepared();
                             } else if (status == QMediaPlayer::EndOfMedia && onEnded) {
                                 onEnded();
                             }
                         }));
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         guard([this](QMediaPlayer::Error, const QString &message) {
                             m_awaitingPrepared = false;
                             if (onError)
                                 onError(message);
                         }));
    }

    bool isAvailable() const { return m_player.isAvailable(); }

    void setVolume(double volume) override { m_output.setVolume(static_cast<float>(volume)); }

    void setSource(const QUrl &source) override
    {
        // Setting the same source again would keep the player where it is and bring no new
        // LoadedMedia; clearing it first makes every request load, and so start, afresh.
        m_awaitingPrepared = false;
        m_player.setSource(QUrl());
        m_awaitingPrepared = true;
        m_player.setSource(source);
    }

    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

    void release() override
    {
        m_awaitingPrepared = false;
        m_player.setSource(QUrl());
    }

private:
    // The output outlives the player that plays into it.
    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_awaitingPrepared = false;
};

class QtAudioService final : public AudioService {
public:
    std::unique_ptr<AudioSession> registerPlayer() override
    {
        // Qt picks its media backend once, when the first player or output is made. The app's
        // sound stack is GStreamer; a QT_MEDIA_BACKEND set from outside still wins.
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "gstreamer");
        auto session = std::make_unique<QtAudioSession>();
        if (!session->isAvailable())
            throw AudioRegistrationError("no audio backend is available");
        return session;
    }
};

} // namespace

AudioService &AudioService::system()
{
    static QtAudioService service;
    return service;
}

} // namespace platform
