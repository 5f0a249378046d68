// The notification at the stored volume: store, then volume, then playback, each step after
// the one before, against the fake audio service and a preference file in a temporary home.

#include "fake_audio_service.h"
#include "mock_clock.h"
#include "platform/asset_bundle.h"
#include "platform/audio/audio_player.h"
#include "platform/preferences/preference_store.h"
#include "platform/services.h"
#include "sound/notification_sound.h"
#include "sound/volume_preference.h"
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestNotificationSound : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void playsAtTheStoredVolume_data();
    void playsAtTheStoredVolume();
    void unreadableVolumeEndsBeforeAnythingSounds_data();
    void unreadableVolumeEndsBeforeAnythingSounds();
    void savedVolumeIsUsedByTheNextNotification();
};

namespace {

// The preference file, the packaged sound and a player on the fake service.
struct Fixture {
    TempHome home;
    QTemporaryDir bundleDir;
    MockClock clock;
    FakeAudioService service;
    // Members are built in declaration order and destroyed in reverse, so the player, built last
    // from service and clock, is gone before either of them.
    std::optional<platform::AudioPlayer> player;

    explicit Fixture(const std::optional<QByteArray> &preferences)
    {
        // Clears whatever the store holds from an earlier test before this test's file is written.
        platform::PreferenceStore::resetForTesting();
        if (preferences) {
            const QString folder = home.configHome() + u"/quenmoor-app"_qs;
            QDir().mkpath(folder);
            QFile file(folder + u"/preferences.json"_qs);
            // A short write would leave a different file than the row names, so the run stops.
            if (!file.open(QIODevice::WriteOnly) || file.write(*preferences) != preferences->size())
                qFatal("cannot write the preference file");
        }
        // The player's bundle must hold the sound at this path; the tests check only the path
        // handed to the service.
        QDir(bundleDir.path()).mkpath(u"assets/sounds"_qs);
        QFile sound(bundleDir.filePath(u"assets/sounds/notification.mp3"_qs));
        if (!sound.open(QIODevice::WriteOnly) || sound.write("ID3") != 3)
            qFatal("cannot make the test bundle");
        player.emplace(service, clock, platform::AssetBundle(bundleDir.path()));
    }
    // Runs the notification until the source waits for its prepared report, then reports it.
    bool notify()
    {
        bool started = false;
        // The count taken first tells a new source apart from those set by earlier notifications
        // of the same fixture.
        const std::size_t sourcesBefore = service.sources.size();
        sound::playNotificationSound(*player, [&] { started = true; });
        // Either wait running out after 2 s makes notify return false.
        if (QTest::qWaitFor([&] { return service.sources.size() > sourcesBefore; }, 2000)) {
            // Playback follows the prepared report, so the test gives it by hand once the source
            // is set.
            service.session->reportPrepared();
            return QTest::qWaitFor([&] { return started; }, 2000);
        }
        return false;
    }
};

} // namespace

void TestNotificationSound::initTestCase()
{
    platform::registerPlatformServices();
}

void TestNotificationSound::cleanup()
{
    platform::PreferenceStore::resetForTesting();
}

void TestNotificationSound::playsAtTheStoredVolume_data()
{
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<double>("volume");
    using File = std::optional<QByteArray>;
    // No file gives the default of one half.
    QTest::newRow("nothing stored plays at one half") << File() << 0.5;
    QTest::newRow("stored volume is used") << File(R"({"quenapp.notificationVolume":0.3})") << 0.3;
    QTest::newRow("stored silence still plays, silently")
        << File(R"({"quenapp.notificationVolume":0.0})") << 0.0;
    // A value above 1 is not clamped on its way to the service.
    QTest::newRow("stored volume above full is handed on as it is")
        << File(R"({"quenapp.notificationVolume":1.5})") << 1.5;
}

void TestNotificationSound::playsAtTheStoredVolume()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(double, volume);
    // Any error would be reported on stderr; the test ends by expecting nothing there.
    CapturedStream err(stderr);
    Fixture fixture(file);
    QVERIFY(fixture.notify());
    // The volume is taken before the source is set; playback follows the prepared report.
    QCOMPARE(fixture.service.calls,
             (QStringList{u"register"_qs, u"volume"_qs, u"source"_qs, u"play"_qs}));
    // One volume call for one notification, at the row's value.
    QCOMPARE(fixture.service.volumes, std::vector<double>{volume});
    QVERIFY(fixture.service.sources.at(0).path().endsWith(u"/assets/sounds/notification.mp3"_qs));
    QCOMPARE(err.text(), QString());
}

void TestNotificationSound::unreadableVolumeEndsBeforeAnythingSounds_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    // An integer 1 is refused with a type error, although 0.0 and 1.5 above are accepted.
    QTest::newRow("whole number is no real") << QByteArray(R"({"quenapp.notificationVolume":1})")
                                             << u"Unhandled error: PreferenceTypeError"_qs;
    QTest::newRow("file that does not load") << QByteArray(R"({"quenapp.notificationVolume":null})")
                                             << u"Unhandled error: PreferenceFormatError"_qs;
}

void TestNotificationSound::unreadableVolumeEndsBeforeAnythingSounds()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    CapturedStream err(stderr);
    Fixture fixture(file);
    bool started = false;
    sound::playNotificationSound(*fixture.player, [&] { started = true; });
    // Polls until the error line shows; the extra 20 ms after it lets a late second report or a
    // sound call show up before the checks.
    QTRY_VERIFY(err.text().startsWith(error));
    QTest::qWait(20);
    QCOMPARE(err.text().count(u'\n'), 1);
    // Only registration reached the service: no volume, source or play.
    QCOMPARE(fixture.service.calls, QStringList{u"register"_qs});
    QVERIFY(!started);
}

void TestNotificationSound::savedVolumeIsUsedByTheNextNotification()
{
    Fixture fixture(std::nullopt);
    QVERIFY(fixture.notify());
    // A QObject handed to saveNotificationVolume together with a callback that receives whether
    // saving succeeded.
    QObject settings;
    std::optional<bool> saved;
    sound::saveNotificationVolume(0.8, &settings, [&](bool ok) { saved = ok; });
    QTRY_VERIFY(saved);
    QVERIFY(*saved);
    QVERIFY(fixture.notify());
    // The first notification used the default 0.5 and the second the saved 0.8, so the volume is
    // read anew for each notification.
    QCOMPARE(fixture.service.volumes, (std::vector<double>{0.5, 0.8}));
}

// A core application is made, giving the event loop that qWaitFor and QTRY_VERIFY spin, with no
// GUI needed.
QTEST_GUILESS_MAIN(TestNotificationSound)
#include "tst_notification_sound.moc"
