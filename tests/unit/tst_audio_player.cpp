// The audio player against a fake audio service and a clock that the test moves.

#include "fake_audio_service.h"
#include "mock_clock.h"
#include "platform/asset_bundle.h"
#include "platform/audio/audio_player.h"
#include "temp_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using platform::AudioPlayer;

class TestAudioPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void registrationIsLeftToALaterPass();
    void operationsWaitForTheRegistration();
    void volumeIsHandedOnUnchanged_data();
    void volumeIsHandedOnUnchanged();
    void playStartsOnceTheSourceIsPrepared();
    void startNeedsPlaybackStillWanted_data();
    void startNeedsPlaybackStillWanted();
    void overlappingPlaysEachSetTheSourceAndStart();
    void endOfSoundForgetsTheSource();
    void disposeEndsAWaitingPlayWithoutStarting();
    void disposeBeforeRegistrationWaitsForIt();
    void operationsAfterDisposeFail();
    void preparedReportTimesOutAfter30Seconds();
    void serviceErrorIsPrintedInRedAndFailsEachWaitingPlay_data();
    void serviceErrorIsPrintedInRedAndFailsEachWaitingPlay();
    void failedRegistrationFailsEveryOperation();
    void missingSoundFailsThePlay();

private:
    // Runs the posted steps: registration, operations and their continuations.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    std::unique_ptr<AudioPlayer> makePlayer()
    {
        // Each player uses the test's fake service, clock and bundle, which init() rebuilds for
        // every test.
        return std::make_unique<AudioPlayer>(m_service, *m_clock, *m_bundle);
    }
    QUrl soundUrl() const
    {
        return QUrl::fromLocalFile(m_bundleDir->filePath(u"assets/sounds/notification.mp3"_qs));
    }

    // Held in optionals so init() can build fresh ones for each test and cleanup() can drop them
    // in order.
    std::optional<QTemporaryDir> m_bundleDir;
    std::optional<platform::AssetBundle> m_bundle;
    std::optional<MockClock> m_clock;
    FakeAudioService m_service;
};

// A name relative to "assets/". The player resolves it inside the bundle, as soundUrl() and the
// error texts show.
const QString sound = u"sounds/notification.mp3"_qs;

void TestAudioPlayer::init()
{
    m_bundleDir.emplace();
    QDir(m_bundleDir->path()).mkpath(u"assets/sounds"_qs);
    QFile file(m_bundleDir->filePath(u"assets/sounds/notification.mp3"_qs));
    // Only needs to exist in the bundle. Its three bytes are not checked.
    if (!file.open(QIODevice::WriteOnly) || file.write("ID3") != 3)
        qFatal("cannot make the test bundle");
    m_bundle.emplace(m_bundleDir->path());
    m_clock.emplace();
    // A fresh fake service for each test, so the calls, volumes and sources lists start empty.
    m_service = FakeAudioService();
}

void TestAudioPlayer::cleanup()
{
    // Runs any steps still posted by the test before the bundle and its folder are removed.
    settle();
    m_bundle.reset();
    m_bundleDir.reset();
}

void TestAudioPlayer::registrationIsLeftToALaterPass()
{
    auto player = makePlayer();
    // Constructing the player calls nothing on the service; registration waits for the event loop.
    QVERIFY(m_service.calls.isEmpty());
    settle();
    QCOMPARE(m_service.calls, QStringList{u"register"_qs});
}

void TestAudioPlayer::operationsWaitForTheRegistration()
{
    auto player = makePlayer();
    bool volumeTaken = false;
    player->setVolume(0.3, [&] { volumeTaken = true; });
    player->play(sound);
    QVERIFY(m_service.calls.isEmpty());
    settle();
    // Operations made before registration are queued and run after it, in the order they were
    // made.
    QCOMPARE(m_service.calls, (QStringList{u"register"_qs, u"volume"_qs, u"source"_qs}));
    QVERIFY(volumeTaken);
}

void TestAudioPlayer::volumeIsHandedOnUnchanged_data()
{
    QTest::addColumn<double>("volume");
    QTest::newRow("above full is not clamped") << 1.5;
    QTest::newRow("below silence is not clamped") << -0.1;
    QTest::newRow("silence") << 0.0;
    QTest::newRow("slider position is not rounded") << 0.7;
}

void TestAudioPlayer::volumeIsHandedOnUnchanged()
{
    QFETCH(double, volume);
    auto player = makePlayer();
    settle();
    bool done = false;
    player->setVolume(volume, [&] { done = true; });
    QVERIFY(!done); // the continuation comes in a later pass
    settle();
    QVERIFY(done);
    // The value reaches the service exactly as given: not clamped to 0–1 and not rounded.
    QCOMPARE(m_service.volumes, std::vector<double>{volume});
}

void TestAudioPlayer::playStartsOnceTheSourceIsPrepared()
{
    CapturedStream err(stderr);
    auto player = makePlayer();
    bool started = false;
    player->play(sound, [&] { started = true; });
    // Playback counts as wanted from the moment play() is called, before anything reaches the
    // service.
    QVERIFY(player->wantsPlayback());
    settle();
    QCOMPARE(m_service.sources, std::vector<QUrl>{soundUrl()});
    // source() reports the resolved path under "assets/".
    QCOMPARE(player->source(), u"assets/sounds/notification.mp3"_qs);
    QVERIFY(!m_service.calls.contains(u"play"_qs));

    m_service.session->reportPrepared();
    // The service's play is called as soon as the prepared report comes in, but the caller's
    // continuation waits for a later pass.
    QCOMPARE(m_service.calls.last(), u"play"_qs);
    QVERIFY(!started);
    settle();
    QVERIFY(started);
    // Once prepared, no time-out timer is left running.
    QCOMPARE(m_clock->activeTimerCount(), 0);
    QCOMPARE(err.text(), QString());
}

enum class Between { Stop, EndOfSound, StopThenPlayAgain };

void TestAudioPlayer::startNeedsPlaybackStillWanted_data()
{
    QTest::addColumn<Between>("between");
    QTest::addColumn<bool>("starts");
    QTest::newRow("stop before the prepared report: nothing starts") << Between::Stop << false;
    QTest::newRow("end of the sound before the prepared report: nothing starts")
        << Between::EndOfSound << false;
    QTest::newRow("a new play after the stop wants playback again")
        << Between::StopThenPlayAgain << true;
}

void TestAudioPlayer::startNeedsPlaybackStillWanted()
{
    QFETCH(Between, between);
    QFETCH(bool, starts);
    CapturedStream err(stderr);
    auto player = makePlayer();
    int started = 0;
    player->play(sound, [&] { ++started; });
    settle();
    switch (between) {
    case Between::Stop:
        player->stop();
        break;
    case Between::EndOfSound:
        m_service.session->reportEnded();
        break;
    case Between::StopThenPlayAgain:
        player->stop();
        player->play(sound, [&] { ++started; });
        settle();
        break;
    }
    // Only the replay row still wants playback when the prepared report arrives.
    QCOMPARE(player->wantsPlayback(), starts);
    m_service.session->reportPrepared();
    settle();
    QCOMPARE(m_service.calls.contains(u"play"_qs), starts);
    // The request ends either way: no time-out follows.
    m_clock->advance(31s);
    settle();
    // In the replay row the count is 2: the first play's continuation runs as well as the
    // second's.
    QCOMPARE(started, starts ? 2 : 0);
    QCOMPARE(err.text(), QString());
}

void TestAudioPlayer::overlappingPlaysEachSetTheSourceAndStart()
{
    auto player = makePlayer();
    int started = 0;
    player->play(sound, [&] { ++started; });
    settle();
    player->play(sound, [&] { ++started; });
    settle();
    // Each play sets the source again, and one prepared report then completes both requests.
    QCOMPARE(m_service.sources.size(), 2u);
    m_service.session->reportPrepared();
    settle();
    QCOMPARE(started, 2);
}

void TestAudioPlayer::endOfSoundForgetsTheSource()
{
    auto player = makePlayer();
    player->play(sound);
    settle();
    m_service.session->reportPrepared();
    m_service.session->reportEnded();
    // The end report clears the source and the wish to play, and the next play sets the source
    // again.
    QCOMPARE(player->source(), QString());
    QVERIFY(!player->wantsPlayback());

    bool started = false;
    player->play(sound, [&] { started = true; });
    settle();
    QCOMPARE(m_service.sources.size(), 2u);
    m_service.session->reportPrepared();
    settle();
    QVERIFY(started);
}

void TestAudioPlayer::disposeEndsAWaitingPlayWithoutStarting()
{
    CapturedStream err(stderr);
    auto player = makePlayer();
    bool started = false;
    player->play(sound, [&] { started = true; });
    settle();
    player->dispose();
    // dispose() does its teardown at once, in this order, without waiting for a pass.
    QCOMPARE(m_service.calls, (QStringList{u"register"_qs, u"source"_qs, u"stop"_qs, u"release"_qs,
                                           u"unregister"_qs}));
    QCOMPARE(player->source(), QString());
    // Advancing past 30 seconds shows that the ended request leaves no time-out behind.
    m_clock->advance(31s);
    settle();
    QVERIFY(!started);
    QCOMPARE(err.text(), QString());
}

void TestAudioPlayer::disposeBeforeRegistrationWaitsForIt()
{
    auto player = makePlayer();
    bool started = false;
    player->play(sound, [&] { started = true; });
    player->dispose();
    // Before registration, dispose() is queued behind the play, so nothing runs until settle().
    // Then the play's source is set before the teardown.
    QVERIFY(m_service.calls.isEmpty());
    settle();
    QCOMPARE(m_service.calls, (QStringList{u"register"_qs, u"source"_qs, u"stop"_qs, u"release"_qs,
                                           u"unregister"_qs}));
    QVERIFY(!started);
}

void TestAudioPlayer::operationsAfterDisposeFail()
{
    auto player = makePlayer();
    settle();
    player->dispose();
    // Captured only after dispose(), so only the failures of the later calls are counted.
    CapturedStream err(stderr);
    player->setVolume(0.5);
    player->play(sound);
    settle();
    // One line for each of the two calls made after dispose().
    QCOMPARE(err.text(), u"Unhandled error: AudioPlayerDisposedError: the audio player has been "
                         "disposed of\n"_qs.repeated(2));
    // Nothing reaches the service after "unregister".
    QCOMPARE(m_service.calls.last(), u"unregister"_qs);
}

void TestAudioPlayer::preparedReportTimesOutAfter30Seconds()
{
    CapturedStream err(stderr);
    auto player = makePlayer();
    bool started = false;
    player->play(sound, [&] { started = true; });
    settle();
    // Setting the source starts exactly one timer, of 30 seconds, that waits for the prepared
    // report.
    QCOMPARE(m_clock->activeIntervals(), std::vector<std::chrono::milliseconds>{30s});
    // One millisecond short of the limit nothing is printed; the next millisecond triggers the
    // time-out.
    m_clock->advance(29999ms);
    settle();
    QCOMPARE(err.text(), QString());
    m_clock->advance(1ms);
    settle();
    QCOMPARE(err.text(), u"Unhandled error: AudioTimeoutError: \"assets/sounds/notification.mp3\" "
                         "was not prepared within 30 seconds\n"_qs);
    // The request has ended; a late report starts nothing.
    m_service.session->reportPrepared();
    settle();
    QVERIFY(!m_service.calls.contains(u"play"_qs));
    QVERIFY(!started);
}

void TestAudioPlayer::serviceErrorIsPrintedInRedAndFailsEachWaitingPlay_data()
{
    QTest::addColumn<int>("waiting");
    // In this row the play has already started, so no request is waiting and only the red line is
    // printed.
    QTest::newRow("no play waiting: only the red line") << 0;
    QTest::newRow("one play waiting fails") << 1;
    QTest::newRow("two plays waiting fail each") << 2;
}

void TestAudioPlayer::serviceErrorIsPrintedInRedAndFailsEachWaitingPlay()
{
    QFETCH(int, waiting);
    CapturedStream err(stderr);
    auto player = makePlayer();
    bool started = false;
    player->play(sound, [&] { started = true; });
    settle();
    if (waiting == 0) {
        m_service.session->reportPrepared();
        settle();
        QVERIFY(started);
    } else if (waiting == 2) {
        player->play(sound, [&] { started = true; });
        settle();
    }
    {
        CapturedStream out(stdout);
        m_service.session->reportError(u"Could not open file"_qs);
        // The message is wrapped in the terminal codes for red and reset, and names the source it
        // concerns.
        QCOMPARE(out.text(), u"\x1b[31mAudio error for source \"assets/sounds/notification.mp3\": "
                             "Could not open file\x1b[0m\n"_qs);
    }
    settle();
    // One error line per waiting play. With none waiting, repeated(0) expects empty stderr.
    QCOMPARE(err.text(),
             u"Unhandled error: AudioServiceError: Could not open file\n"_qs.repeated(waiting));
    // The error ends the waiting requests along with their time-out timers.
    QCOMPARE(m_clock->activeTimerCount(), 0);
}

void TestAudioPlayer::failedRegistrationFailsEveryOperation()
{
    CapturedStream err(stderr);
    // Makes the fake service's registration fail with this text.
    m_service.registrationError = "no audio backend";
    auto player = makePlayer();
    bool continued = false;
    player->setVolume(0.5, [&] { continued = true; });
    player->play(sound, [&] { continued = true; });
    settle();
    player->stop();
    player->setVolume(0.5, [&] { continued = true; });
    player->dispose();
    settle();
    // After the failed registration, no other service call is made.
    QCOMPARE(m_service.calls, QStringList{u"register"_qs});
    // Five lines, one for each operation: two queued before the failure and three made after it.
    // None of their continuations run.
    QCOMPARE(err.text(),
             u"Unhandled error: AudioRegistrationError: no audio backend\n"_qs.repeated(5));
    QVERIFY(!continued);
}

void TestAudioPlayer::missingSoundFailsThePlay()
{
    CapturedStream err(stderr);
    auto player = makePlayer();
    bool started = false;
    player->play(u"sounds/missing.mp3"_qs, [&] { started = true; });
    settle();
    QCOMPARE(
        err.text(),
        u"Unhandled error: AssetNotFoundError: asset not found: assets/sounds/missing.mp3\n"_qs);
    // A missing asset fails before anything reaches the service: no source is set and no timer
    // starts.
    QVERIFY(m_service.sources.empty());
    QCOMPARE(m_clock->activeTimerCount(), 0);
    QVERIFY(!started);
}

QTEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audio_player.moc"
