#pragma once
// The platform's sound output as a player sees it. The app's one implementation plays through
// QMediaPlayer and QAudioOutput; tests put a fake in its place.

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// The audio service reported an error for a player.
class AudioServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The audio service cannot take another player.
class AudioRegistrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One player's registration with the audio service; destroying it unregisters the player.
// Reports arrive on the event loop through the three callbacks.
class AudioSession {
public:
    virtual ~AudioSession() = default;

    // Takes the volume as it is: 1.0 is the file's own level, 0.0 silence.
    virtual void setVolume(double volume) = 0;
    // Takes the file at the URL as the source, replacing any other; onPrepared (or onError)
    // follows once it can be played. Throws when the source cannot be set at all.
    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Lets go of the source.
    virtual void release() = 0;

    std::function<void()> onPrepared;
    // The sound has played to its end.
    std::function<void()> onEnded;
    std::function<void(const QString &message)> onError;
};

class AudioService {
public:
    virtual ~AudioService() = default;
    // Throws when the service cannot take a player (AudioRegistrationError or its own error).
    virtual std::unique_ptr<AudioSession> registerPlayer() = 0;

    // QMediaPlayer with QAudioOutput, on the GStreamer backend unless QT_MEDIA_BACKEND says
    // otherwise.
    static AudioService &system();
};

} // namespace platform
