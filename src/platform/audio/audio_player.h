#pragma once
// A player of the app's packaged sounds. It registers with the audio service in a later pass
// of the event loop, so making a screen never waits for the audio backend, and every
// operation waits for that registration. Operations start and return at once; their outcome
// comes later, on the event loop, and a failure is reported by the guard.

#include "platform/asset_bundle.h"
#include "platform/audio/audio_service.h"
#include "platform/clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

// The source was not reported as prepared in time.
class AudioTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation was asked of a player that has been disposed of.
class AudioPlayerDisposedError : public std::runtime_error {
public:
    AudioPlayerDisposedError() : std::runtime_error("the audio player has been disposed of") {}
};

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds preparedTimeout{30'000};

    explicit AudioPlayer(AudioService &service = AudioService::system(),
                         Clock &clock = Clock::system(),
                         const AssetBundle &bundle = AssetBundle::app(), QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Hands the volume to the audio service unchanged: no clamping, no rounding. `done` runs
    // once the service has taken it.
    void setVolume(double volume, std::function<void()> done = {});

    // Plays the packaged sound "assets/" + path: sets it as the source, waits at most 30 s for
    // the service to report it prepared, and starts it unless a stop, the end of the sound or
    // a disposal came in between. `started` runs once playback has been started. Fails when
    // the sound is not packaged, the service reports an error, or the wait times out.
    void play(const QString &path, std::function<void()> started = {});

    // Playback is no longer wanted; the service stops the sound.
    void stop();

    // Stops, lets go of the source and unregisters. A play that still waits for its prepared
    // report ends without starting. Later operations fail with AudioPlayerDisposedError.
    void dispose();

    // The packaged name of the source, "assets/…"; empty before the first play, after the
    // sound has played to its end and after disposal.
    QString source() const { return m_source; }
    bool wantsPlayback() const { return m_wantsPlayback; }

private:
    enum class Registration { Pending, Done, Failed };
    struct WaitingPlay {
        quint64 id;
        std::unique_ptr<Timer> timer;
        std::function<void()> started;
    };

    void registerWithService();
    void whenRegistered(std::function<void()> operation);
    void execute(const std::function<void()> &operation);
    void fail(std::exception_ptr error);
    void startPlay(const QString &path, std::function<void()> started);
    void prepared();
    void ended();
    void serviceError(const QString &message);
    void timedOut(quint64 id);
    void retire(std::unique_ptr<Timer> timer);
    void unregister();

    AudioService &m_service;
    Clock &m_clock;
    AssetBundle m_bundle;

    Registration m_registration = Registration::Pending;
    std::exception_ptr m_registrationError;
    std::vector<std::function<void()>> m_pending;
    std::unique_ptr<AudioSession> m_session;

    QString m_source;
    bool m_wantsPlayback = false;
    bool m_disposed = false;
    quint64 m_lastPlayId = 0;
    std::vector<WaitingPlay> m_waiting;
    // Timers that ended a wait from their own callback; destroyed in a later pass.
    std::vector<std::unique_ptr<Timer>> m_retired;
};

} // namespace platform
