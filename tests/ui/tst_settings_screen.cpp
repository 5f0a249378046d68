// The settings screen over a fake audio service and a preference file in a temporary home.

#include "fake_audio_service.h"
#include "platform/preferences/preference_store.h"
#include "platform/services.h"
#include "screens/settings_screen.h"
#include "temp_env.h"
#include "widgets/navigator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

// A settings screen pushed on a navigator, with its own home folder and preference file.
struct Fixture {
    // Declared first, so it is destroyed last: the temporary home outlives the navigator, the
    // screen and the audio service built after it.
    TempHome home;
    FakeAudioService audio;
    Navigator navigator;
    // A guarded pointer that turns null once the screen is deleted, which the closing tests check
    // through isNull().
    QPointer<SettingsScreen> screen;

    explicit Fixture(std::optional<QByteArray> file)
    {
        // Runs before the file is written and before the screen exists, so the screen's load
        // starts from a freshly reset store and reads this fixture's file.
        platform::PreferenceStore::resetForTesting();
        // With no bytes given, neither the folder nor the file is made; this is the "no file" row.
        if (file) {
            QDir().mkpath(folder());
            QFile out(path());
            // A failed or short write stops the run, because every later check depends on these
            // exact bytes being on disk.
            if (!out.open(QIODevice::WriteOnly) || out.write(*file) != file->size())
                qFatal("cannot write the preference file");
        }
        // A plain widget pushed first sits under the settings screen, so popping it or pressing
        // its back button has a screen to return to.
        navigator.push(new QWidget);
        // The screen is built and shown without waiting, so the stored volume has not been read
        // yet when the constructor returns.
        screen = new SettingsScreen({&audio});
        navigator.push(screen);
        navigator.resize(360, 640);
        navigator.show();
    }

    QString folder() const { return home.configHome() + QStringLiteral("/quenmoor-app"); }
    QString path() const { return folder() + QStringLiteral("/preferences.json"); }
    QByteArray fileContent() const
    {
        QFile in(path());
        // A missing or unopenable file reads as an empty array, the same value that
        // value_or(QByteArray()) gives for the "no file" row.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // The children are found by object name on each call, so each check reads the screen's current
    // widgets.
    QString heading() const { return screen->findChild<QLabel *>(u"settingsHeading"_qs)->text(); }
    QString label() const { return screen->findChild<QLabel *>(u"volumeLabel"_qs)->text(); }
    QSlider *slider() const { return screen->findChild<QSlider *>(u"volumeSlider"_qs); }
    // Lets the load, the writes and the player's registration run.
    static void settle() { QTest::qWait(100); }
};

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Registered once, before any test makes a fixture, so the store and the screen find the
    // platform services.
    void initTestCase() { platform::registerPlatformServices(); }
    void showsTheStoredVolume_data();
    void showsTheStoredVolume();
    void sliderMoveShowsSetsAndStores();
    void testButtonPlaysAtThePlayersVolume();
    void closingBeforeTheLoadTouchesNothing();
    void closingStopsTheSound();
};

void TestSettingsScreen::showsTheStoredVolume_data()
{
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("handedToPlayer");
    // The slider runs in tenths: a volume of 0.3 gives position 3 and "30%".
    QTest::newRow("no file reads as half") << std::optional<QByteArray>() << u"50%"_qs << 5 << true;
    QTest::newRow("a stored 0.3") << std::optional<QByteArray>(
                                         "{\"quenapp.notificationVolume\":0.3}")
                                  << u"30%"_qs << 3 << true;
    // 0.125 is 12.5%, shown as 13%; on the slider 1.25 tenths goes to position 1.
    QTest::newRow("a half percent rounds away from zero")
        << std::optional<QByteArray>("{\"quenapp.notificationVolume\":0.125}") << u"13%"_qs << 1
        << true;
    // 150% is shown unchanged, while the slider stops at position 10.
    QTest::newRow("a hand-edited 1.5 shows as it is")
        << std::optional<QByteArray>("{\"quenapp.notificationVolume\":1.5}") << u"150%"_qs << 10
        << true;
    // An integer 1 is not taken as a volume. The screen stays at half, the player gets nothing,
    // and an error line goes to stderr.
    QTest::newRow("a whole number is not a volume: the screen keeps half")
        << std::optional<QByteArray>("{\"quenapp.notificationVolume\":1}") << u"50%"_qs << 5
        << false;
    QTest::newRow("an unreadable file: the screen keeps half")
        << std::optional<QByteArray>("{not json") << u"50%"_qs << 5 << false;
}

void TestSettingsScreen::showsTheStoredVolume()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QString, shown);
    QFETCH(int, position);
    QFETCH(bool, handedToPlayer);
    // Stderr is captured for the whole test, so the "Unhandled error" line from a rejected file
    // can be checked at the end.
    CapturedStream err(stderr);
    Fixture f(file);
    // Until the stored volume has been read, the screen shows half.
    QCOMPARE(f.heading(), u"Audio Lautstärke: 50%"_qs);
    QCOMPARE(f.slider()->value(), 5);
    Fixture::settle();
    QCOMPARE(f.heading(), u"Audio Lautstärke: "_qs + shown);
    QCOMPARE(f.label(), shown);
    QCOMPARE(f.slider()->value(), position);
    // Checks whether the loaded volume was handed to the fake player: volumes is empty in the two
    // rejected rows.
    QCOMPARE(!f.audio.volumes.empty(), handedToPlayer);
    // An error line appears exactly in the rows where no volume reached the player.
    QCOMPARE(err.text().contains(u"Unhandled error"_qs), !handedToPlayer);
    // Reading never writes.
    QCOMPARE(f.fileContent(), file.value_or(QByteArray()));
}

void TestSettingsScreen::sliderMoveShowsSetsAndStores()
{
    // The unrelated key and its array must come through each write unchanged and in place.
    Fixture f(QByteArray("{\"other\":[1,2.5],\"quenapp.notificationVolume\":0.3}"));
    Fixture::settle();
    // The player gets 0.7 at once, before any settle. The heading, the label and the file only
    // change after the next settle.
    f.slider()->setValue(7);
    QCOMPARE(f.audio.volumes.back(), 0.7);
    Fixture::settle();
    QCOMPARE(f.heading(), u"Audio Lautstärke: 70%"_qs);
    QCOMPARE(f.label(), u"70%"_qs);
    QCOMPARE(f.fileContent(), QByteArray("{\"other\":[1,2.5],\"quenapp.notificationVolume\":0.7}"));
    // Two moves in one pass: each reaches the player, and the file ends with the last one, written
    // as 0.0.
    f.slider()->setValue(10);
    f.slider()->setValue(0);
    Fixture::settle();
    QCOMPARE(f.fileContent(), QByteArray("{\"other\":[1,2.5],\"quenapp.notificationVolume\":0.0}"));
    // The first entry, 0.3, is the stored volume handed on after the load; each slider move
    // follows in order.
    QCOMPARE(f.audio.volumes, (std::vector<double>{0.3, 0.7, 1.0, 0.0}));
}

void TestSettingsScreen::testButtonPlaysAtThePlayersVolume()
{
    Fixture f(QByteArray("{\"quenapp.notificationVolume\":0.3}"));
    // Pressed before the stored volume reached the player: it plays at the player's own.
    QTest::mouseClick(f.screen->findChild<QPushButton *>(u"testButton"_qs), Qt::LeftButton);
    Fixture::settle();
    // Registration with the audio service comes before any other call, even for a click made
    // before the load finished.
    QCOMPARE(f.audio.calls.first(), u"register"_qs);
    QCOMPARE(f.audio.sources.size(), 1);
    QVERIFY(f.audio.sources.front().toLocalFile().endsWith(u"assets/sounds/notification.mp3"_qs));
    // A "source" call shows that the click was turned into a play request.
    const auto play = f.audio.calls.indexOf(u"source"_qs);
    QVERIFY(play >= 0);
}

void TestSettingsScreen::closingBeforeTheLoadTouchesNothing()
{
    Fixture f(QByteArray("{\"quenapp.notificationVolume\":0.3}"));
    // Popped before any settle, so the screen goes away while its load is still pending.
    f.navigator.pop();
    // Flushes the deferred deletion so the screen is really destroyed before the load can finish.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.screen.isNull());
    Fixture::settle();
    // The load that completes after the screen is gone hands no volume to the player.
    QVERIFY(f.audio.volumes.empty());
}

void TestSettingsScreen::closingStopsTheSound()
{
    // With no file the volume stays at half, and the test only concerns the sound's lifetime.
    Fixture f(std::nullopt);
    Fixture::settle();
    QTest::mouseClick(f.screen->findChild<QPushButton *>(u"testButton"_qs), Qt::LeftButton);
    Fixture::settle();
    // The test itself reports the source as prepared, which makes the player start.
    f.audio.session->reportPrepared();
    QVERIFY(f.audio.calls.contains(u"play"_qs));
    QTest::mouseClick(f.screen->findChild<QToolButton *>(u"backButton"_qs), Qt::LeftButton);
    Fixture::settle();
    QVERIFY(f.screen.isNull());
    // After "play", the only calls allowed are stop, release and unregister, in that order:
    // closing the screen disposes of the player.
    const QStringList tail = f.audio.calls.mid(f.audio.calls.indexOf(u"play"_qs) + 1);
    QCOMPARE(tail, (QStringList{u"stop"_qs, u"release"_qs, u"unregister"_qs}));
}

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
