#pragma once
// An audio service that plays nothing: it records what its players ask, in order, and lets the
// test send the reports that a real service would send.

#include "platform/audio/audio_service.h"

#include <QStringList>

#include <optional>
#include <vector>

class FakeAudioSession;

class FakeAudioService : public platform::AudioService {
public:
    std::unique_ptr<platform::AudioSession> registerPlayer() override;

    // "register", "volume", "source", "play", "stop", "release", "unregister", in call order.
    QStringList calls;
    std::vector<double> volumes;
    std::vector<QUrl> sources;
    // When set, registering fails with an AudioRegistrationError of this text.
    std::optional<std::string> registrationError;
    // The registered session, while it lives.
    FakeAudioSession *session = nullptr;
};

class FakeAudioSession : public platform::AudioSession {
public:
    explicit FakeAudioSession(FakeAudioService &service) : m_service(service) {}
    ~FakeAudioSession() override;

    void setVolume(double volume) override;
    void setSource(const QUrl &source) override;
    void play() override { m_service.calls << QStringLiteral("play"); }
    void stop() override { m_service.calls << QStringLiteral("stop"); }
    void release() override { m_service.calls << QStringLiteral("release"); }

    void reportPrepared();
    void reportEnded();
    void reportError(const QString &message);

private:
    FakeAudioService &m_service;
};
