/*
 * Every call a player makes through the service is appended to the service's shared lists, so one
 * list shows registration, commands and teardown in call order. The newest session is exposed as
 * service.session for the test to fire reports on, and a report with no handler set is dropped.
 */
#include "fake_audio_service.h"

std::unique_ptr<platform::AudioSession> FakeAudioService::registerPlayer()
{
    calls << QStringLiteral("register");
    if (registrationError)
        throw platform::AudioRegistrationError(*registrationError);
    auto created = std::make_unique<FakeAudioSession>(*this);
    session = created.get();
    return created;
}

FakeAudioSession::~FakeAudioSession()
{
    m_service.calls << QStringLiteral("unregister");
    if (m_service.session == this)
        m_service.session = nullptr;
}

void FakeAudioSession::setVolume(double volume)
{
    m_service.calls << QStringLiteral("volume");
    m_service.volumes.push_back(volume);
}

void FakeAudioSession::setSource(const QUrl &source)
{
    m_service.calls << QStringLiteral("source");
    m_service.sources.push_back(source);
}

void FakeAudioSession::reportPrepared()
{
    if (onPrepared)
        onPrepared();
}

void FakeAudioSession::reportEnded()
{
    if (onEnded)
        onEnded();
}

void FakeAudioSession::reportError(const QString &message)
{
    if (onError)
        onError(message);
}
