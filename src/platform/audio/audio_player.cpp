#include "platform/audio/audio_player.h"

#include "platform/async.h"
#include "platform/first_frame.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace platform {

AudioPlayer::AudioPlayer(AudioService &service, Clock &clock, const AssetBundle &bundle,
                         QObject *parent)
    : QObject(parent), m_service(service), m_clock(clock), m_bundle(bundle)
{
    // The audio backend loads only once the window's first frame is out.
    runAfterFirstFrame(this, [this] { registerWithService(); });
}

AudioPlayer::~AudioPlayer()
{
    if (m_session)
        unregister();
}

void AudioPlayer::registerWithService()
{
    try {
        m_session = m_service.registerPlayer();
    } catch (...) {
        // Every operation of this player fails with this error, those waiting now and all later.
        m_registrationError = std::current_exception();
        m_registration = Registration::Failed;
        const auto waiting = std::exchange(m_pending, {});
        for (std::size_t i = 0; i < waiting.size(); ++i)
            fail(m_registrationError);
        return;
    }
    m_registration = Registration::Done;
    m_session->onPrepared = [this] { prepared(); };
    m_session->onEnded = [this] { ended(); };
    m_session->onError = [this](const QString &message) { serviceError(message); };
    for (const auto &operation : std::exchange(m_pending, {}))
        execute(operation);
}

void AudioPlayer::whenRegistered(std::function<void()> operation)
{
    switch (m_registration) {
    case Registration::Pending:
        m_pending.push_back(std::move(operation));
        break;
    case Registration::Failed:
        fail(m_registrationError);
        break;
    case Registration::Done:
        execute(operation);
        break;
    }
}

void AudioPlayer::execute(const std::function<void()> &operation)
{
    // The operation's caller has gone on; its failure belongs to the operation and is
    // reported in a later pass, as that of any other asynchronous step.
    try {
        operation();
    } catch (...) {
        fail(std::current_exception());
    }
}

void AudioPlayer::fail(std::exception_ptr error)
{
    post(this, [error] { std::rethrow_exception(error); });
}

void AudioPlayer::setVolume(double volume, std::function<void()> done)
{
    if (m_disposed) {
        fail(std::make_exception_ptr(AudioPlayerDisposedError()));
        return;
    }
    whenRegistered([this, volume, done = std::move(done)] {
        m_session->setVolume(volume);
        if (done)
            post(this, done);
    });
}

void AudioPlayer::play(const QString &path, std::function<void()> started)
{
    if (m_disposed) {
        fail(std::make_exception_ptr(AudioPlayerDisposedError()));
        return;
    }
    m_wantsPlayback = true;
    whenRegistered([this, path, started = std::move(started)]() mutable {
        startPlay(path, std::move(started));
    });
}

void AudioPlayer::startPlay(const QString &path, std::function<void()> started)
{
    const QString name = QStringLiteral("assets/") + path;
    const QString file = m_bundle.filePath(name);
    if (!QFileInfo(file).isFile())
        throw AssetNotFoundError(name);

    // The wait is in place before the service is asked, in case it answers at once.
    const quint64 id = ++m_lastPlayId;
    WaitingPlay waiting{id, m_clock.createTimer(), std::move(started)};
    waiting.timer->onTimeout = [this, id] { timedOut(id); };
    waiting.timer->start(preparedTimeout, false);
    m_waiting.push_back(std::move(waiting));

    m_source = name;
    try {
        m_session->setSource(QUrl::fromLocalFile(file));
    } catch (...) {
        std::erase_if(m_waiting, [id](const WaitingPlay &w) { return w.id == id; });
        throw;
    }
}

void AudioPlayer::prepared()
{
    for (WaitingPlay &waiting : std::exchange(m_waiting, {})) {
        // A stop, the end of the sound or a disposal since the request: nothing starts.
        if (!m_wantsPlayback || m_disposed)
            continue;
        m_session->play();
        if (waiting.started)
            post(this, waiting.started);
    }
}

void AudioPlayer::ended()
{
    m_wantsPlayback = false;
    m_source.clear();
}

void AudioPlayer::serviceError(const QString &message)
{
    const QString line =
        QStringLiteral("\x1b[31mAudio error for source \"%1\": %2\x1b[0m\n").arg(m_source, message);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    for (const WaitingPlay &waiting : std::exchange(m_waiting, {})) {
        (void)waiting;
        fail(std::make_exception_ptr(AudioServiceError(message.toStdString())));
    }
}

void AudioPlayer::timedOut(quint64 id)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const WaitingPlay &w) { return w.id == id; });
    if (it == m_waiting.end())
        return;
    // This runs inside the timer's own callback, so the timer must outlive it.
    retire(std::move(it->timer));
    m_waiting.erase(it);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "…" + std::string.
    std::string message = "\"";
    message += m_source.toStdString();
    message += "\" was not prepared within 30 seconds";
    fail(std::make_exception_ptr(AudioTimeoutError(message)));
}

void AudioPlayer::retire(std::unique_ptr<Timer> timer)
{
    timer->stop();
    m_retired.push_back(std::move(timer));
    post(this, [this] { m_retired.clear(); });
}

void AudioPlayer::stop()
{
    if (m_disposed) {
        fail(std::make_exception_ptr(AudioPlayerDisposedError()));
        return;
    }
    m_wantsPlayback = false;
    whenRegistered([this] { m_session->stop(); });
}

void AudioPlayer::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_wantsPlayback = false;
    whenRegistered([this] { unregister(); });
}

void AudioPlayer::unregister()
{
    // Plays still waiting for their prepared report end here, without starting.
    m_waiting.clear();
    m_session->stop();
    m_session->release();
    m_source.clear();
    m_session->onPrepared = nullptr;
    m_session->onEnded = nullptr;
    m_session->onError = nullptr;
    m_session.reset();
}

} // namespace platform
