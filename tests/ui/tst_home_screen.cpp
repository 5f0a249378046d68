// The home screen against a backend on loopback, with time in the test's hands.

#include "fake_audio_service.h"
#include "fake_backend.h"
#include "mock_clock.h"
#include "platform/services.h"
#include "screens/home_screen.h"
#include "services/socket_service.h"
#include "temp_env.h"
#include "widgets/countdown_view.h"
#include "widgets/event_list.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using Json = nlohmann::ordered_json;

namespace {

// One home screen on its own navigator, connected to its own fake backend.
struct Fixture {
    // Declared first so the peer listens before the service is built from its URL. Members are
    // destroyed in reverse order, so the navigator goes before the service, audio and clock that
    // the screen uses.
    FakeBackend backend;
    MockClock clock;
    FakeAudioService audio;
    std::unique_ptr<SocketService> service;
    std::unique_ptr<Navigator> navigator;
    HomeScreen *screen = nullptr;

    Fixture()
    {
        service = std::make_unique<SocketService>(backend.url(), QStringLiteral("t"));
        navigator = std::make_unique<Navigator>();
        // The screen gets the service, the mock clock and the fake audio, so its ticker runs only
        // when the test advances the clock.
        screen = new HomeScreen({service.get(), &clock, &audio});
        navigator->push(screen);
        navigator->resize(360, 640);
        navigator->show();
        // qFatal ends the whole test run, not just this test.
        if (!backend.waitForClient())
            qFatal("the home screen's connection did not come up");
    }

    qint64 nowMs() const { return clock.nowMillis(); }
    // Notifications asked of the screen's player: each one sets the sound as its source.
    // The notification runs through a few loop passes (store, volume, source) before it asks.
    qsizetype sounds() const
    {
        // A real wait, since the notification's steps run on the event loop and not on the mock
        // clock.
        QTest::qWait(100);
        return audio.sources.size();
    }

    // Builds an event record with duration in seconds and startTime in milliseconds on the mock
    // clock; e.g. record(0, 720) starts now and runs twelve minutes.
    Json record(qint64 startOffsetMs, qint64 duration, const char *name = "Sammel") const
    {
        return Json{{"id", "sammel"},
                    {"name", name},
                    {"duration", duration},
                    {"startTime", nowMs() + startOffsetMs}};
    }

    // Lets posted rebuilds and deferred deletes run.
    static void settle()
    {
        // Each pass runs posted events and then deferred deletes, which processEvents on its own
        // does not deliver. Three passes let work posted by one pass run in the next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Pushes an event and waits until the screen has taken it and rebuilt.
    void deliver(const std::string &event, const Json &payload)
    {
        const int before = delivered;
        backend.push(event, payload);
        // The probe goes out after the event on the same connection, so once its handler has
        // counted it, the event's handler has run too. This only works after countProbes.
        backend.push("probe", Json::object());
        if (!QTest::qWaitFor([&] { return delivered > before; }, 10000))
            QTest::qFail("the backend's events did not arrive", __FILE__, __LINE__);
        settle();
    }
    int delivered = 0;
    void countProbes()
    {
        service->on(QStringLiteral("probe"), [this](const sio::HandlerArgument &) { ++delivered; });
    }

    template <typename T> T *find(const char *name) const
    {
        // Only widgets visible within the screen count, so a hidden page's widgets are treated as
        // absent.
        const auto all = screen->findChildren<T *>(QString::fromLatin1(name));
        for (T *w : all)
            if (w->isVisibleTo(screen))
                return w;
        return nullptr;
    }
    QString text(const char *name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    bool showsList() const { return find<QWidget>("eventList") != nullptr; }
    bool broadcastVisible() const { return find<QPushButton>("broadcastButton") != nullptr; }
};

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { platform::registerPlatformServices(); }
    void startsListingWithNoUsers();
    void connectionCount_data();
    void connectionCount();
    void firstTickAfterStart_data();
    void firstTickAfterStart();
    void endsAtZeroWithOneSound();
    void secondStartLeavesOneTicker();
    void adjustWhileCountingShowsAtNextTick();
    void adjustWhileListingStalls();
    void abortClearsAndStopsTicker();
    void lateTickShowsItsOwnMoment();
    void badRecordIsRefused_data();
    void badRecordIsRefused();
    void badTimeFieldStopsTheTicker();
    void missingNameShowsNull();
    void tapsSendExactFrames();
    void endsBeneathTheSettingsScreen();
    void formatDuration_data();
    void formatDuration();
    void subtitleMinutes_data();
    void subtitleMinutes();

private:
    // Lives as long as the test object, so every test runs with HOME and XDG_CONFIG_HOME in a
    // temporary directory.
    TempHome m_home;
};

// A fresh screen with no count event yet shows zero users, the event list and its broadcast
// button.
void TestHomeScreen::startsListingWithNoUsers()
{
    Fixture f;
    Fixture::settle();
    QCOMPARE(f.text("connectionCount"), u"0 User"_qs);
    QVERIFY(f.showsList());
    QVERIFY(f.broadcastVisible());
    const auto entries = f.screen->findChildren<QAbstractButton *>(u"eventEntry"_qs);
    // Four entries, with a divider between each pair.
    QCOMPARE(entries.size(), 4);
    QCOMPARE(f.screen->findChildren<QWidget *>(u"divider"_qs).size(), 3);
}

void TestHomeScreen::connectionCount_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("line");
    // Each row follows a first delivery of 7, so a refused payload leaves "7 User" on screen and
    // prints no count line.
    QTest::newRow("an integer is taken")
        << QByteArray("3") << u"3 User"_qs << u"Aktuelle Verbindunganzahl: 3\n"_qs;
    QTest::newRow("zero is taken too")
        << QByteArray("0") << u"0 User"_qs << u"Aktuelle Verbindunganzahl: 0\n"_qs;
    QTest::newRow("a real is refused") << QByteArray("3.0") << u"7 User"_qs << QString();
    QTest::newRow("text is refused") << QByteArray("\"3\"") << u"7 User"_qs << QString();
    QTest::newRow("null is refused") << QByteArray("null") << u"7 User"_qs << QString();
    QTest::newRow("a map is refused") << QByteArray("{\"n\":3}") << u"7 User"_qs << QString();
}

void TestHomeScreen::connectionCount()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    QFETCH(QString, line);
    Fixture f;
    f.countProbes();
    f.deliver("connectionCount", 7);
    // Captured only after the first delivery, so only the row's own output is compared.
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    f.deliver("connectionCount", Json::parse(payload.toStdString()));
    QCOMPARE(f.text("connectionCount"), shown);
    QCOMPARE(out.text(), line);
    // A refused payload prints an error to standard error instead of a line to standard output.
    QCOMPARE(err.text().startsWith(u"Unhandled error: PayloadTypeError"_qs), line.isEmpty());
}

void TestHomeScreen::firstTickAfterStart_data()
{
    QTest::addColumn<qint64>("startOffsetMs");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("afterOneSecond");
    // Offsets are from the moment of the first tick, one second after the record arrives.
    QTest::newRow("start at the tick") << qint64(0) << qint64(720) << u"12:00"_qs;
    // The start lies 1.5 s after the tick, so the elapsed time is -1.5 s, truncated to -1 s, and
    // 720 + 1 = 721 s shows 12:01; at -0.5 s it truncates to 0 and shows 12:00.
    QTest::newRow("start 1.5 s ahead gives one second more")
        << qint64(1500) << qint64(720) << u"12:01"_qs;
    QTest::newRow("start 0.5 s ahead") << qint64(500) << qint64(720) << u"12:00"_qs;
    QTest::newRow("start 0.5 s behind truncates to no time elapsed")
        << qint64(-500) << qint64(720) << u"12:00"_qs;
    QTest::newRow("start 1.5 s behind") << qint64(-1500) << qint64(720) << u"11:59"_qs;
    QTest::newRow("long event has no hours field") << qint64(0) << qint64(6000) << u"100:00"_qs;
}

void TestHomeScreen::firstTickAfterStart()
{
    QFETCH(qint64, startOffsetMs);
    QFETCH(qint64, duration);
    QFETCH(QString, afterOneSecond);
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(startOffsetMs + 1000, duration));
    QCOMPARE(f.text("countdownTitle"), u"Event: Sammel"_qs);
    // Until the first tick the countdown shows 0:00.
    QCOMPARE(f.text("countdownTime"), u"0:00"_qs);
    QVERIFY(!f.broadcastVisible());
    // 999 ms stays short of the tick; the next millisecond reaches it.
    f.clock.advance(std::chrono::milliseconds(999));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"0:00"_qs);
    f.clock.advance(std::chrono::milliseconds(1));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), afterOneSecond);
}

void TestHomeScreen::endsAtZeroWithOneSound()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 3));
    // Two seconds into three show 0:01; the third second ends the countdown with one sound,
    // returns to the list and leaves no timer running.
    f.clock.advance(std::chrono::seconds(2));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"0:01"_qs);
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    QCOMPARE(f.sounds(), 1);
    QVERIFY(f.showsList());
    QVERIFY(f.broadcastVisible());
    QCOMPARE(f.clock.activeTimerCount(), 0);
    // Five more seconds bring no second sound.
    f.clock.advance(std::chrono::seconds(5));
    QCOMPARE(f.sounds(), 1);
}

void TestHomeScreen::secondStartLeavesOneTicker()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 5));
    // At 1.5 s the first ticker has shown 0:04 once.
    f.clock.advance(std::chrono::milliseconds(1500));
    f.deliver("eventStarted", f.record(0, 2, "Herstellung"));
    // For up to a second the new name shows with the old time.
    QCOMPARE(f.text("countdownTitle"), u"Event: Herstellung"_qs);
    QCOMPARE(f.text("countdownTime"), u"0:04"_qs);
    QCOMPARE(f.clock.activeTimerCount(), 1);
    // The new record, started at 1.5 s for 2 s, ends at 3.5 s, while the old one would end at 5 s;
    // four more seconds pass both, and exactly one sound shows the old ticker is gone.
    f.clock.advance(std::chrono::seconds(4));
    Fixture::settle();
    QCOMPARE(f.sounds(), 1);
    QVERIFY(f.showsList());
}

void TestHomeScreen::adjustWhileCountingShowsAtNextTick()
{
    Fixture f;
    f.countProbes();
    const Json started = f.record(0, 720);
    f.deliver("eventStarted", started);
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"11:59"_qs);
    Json adjusted = started;
    // Lengthens the running record by a minute; the display keeps 11:59 until the next tick, then
    // shows 780 - 2 = 778 s, which is 12:58.
    adjusted["duration"] = 780;
    f.deliver("timerAdjusted", adjusted);
    QCOMPARE(f.text("countdownTime"), u"11:59"_qs);
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"12:58"_qs);
    QCOMPARE(f.clock.activeTimerCount(), 1);
}

void TestHomeScreen::adjustWhileListingStalls()
{
    Fixture f;
    f.countProbes();
    // An adjustment with no countdown running switches to the countdown page at 0:00 but starts no
    // ticker.
    f.deliver("timerAdjusted", f.record(0, 720));
    QCOMPARE(f.text("countdownTime"), u"0:00"_qs);
    QVERIFY(!f.broadcastVisible());
    QCOMPARE(f.clock.activeTimerCount(), 0);
    f.clock.advance(std::chrono::seconds(3));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"0:00"_qs);
    f.deliver("timerAborted", Json::object());
    QVERIFY(f.showsList());
}

void TestHomeScreen::abortClearsAndStopsTicker()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 720));
    f.clock.advance(std::chrono::seconds(2));
    // An abort is taken whatever its payload: null here, an array below.
    f.deliver("timerAborted", nullptr);
    QVERIFY(f.showsList());
    QCOMPARE(f.clock.activeTimerCount(), 0);
    // Aborting again while the list shows changes nothing.
    f.deliver("timerAborted", Json::array({1, 2}));
    QVERIFY(f.showsList());
    // No sound plays, since the countdown was aborted before reaching zero.
    QCOMPARE(f.sounds(), 0);
}

void TestHomeScreen::lateTickShowsItsOwnMoment()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 720));
    // The loop was busy: the tick fires 3.7 s late and shows the time of its own moment.
    f.clock.setNowMicros(f.clock.nowMicros() + 4'700'000);
    f.clock.advance(std::chrono::milliseconds(0));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"11:56"_qs);
}

void TestHomeScreen::badRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("payload");
    // Payloads that are not objects, each sent once as eventStarted and once as timerAdjusted.
    QTest::newRow("a list is no record") << QByteArray("[{\"name\":\"x\"}]");
    QTest::newRow("text is no record") << QByteArray("\"Sammel\"");
    QTest::newRow("null is no record") << QByteArray("null");
}

void TestHomeScreen::badRecordIsRefused()
{
    QFETCH(QByteArray, payload);
    Fixture f;
    f.countProbes();
    // A countdown is running and has ticked once before the bad payloads arrive.
    f.deliver("eventStarted", f.record(0, 720));
    f.clock.advance(std::chrono::seconds(1));
    CapturedStream err(stderr);
    f.deliver("eventStarted", Json::parse(payload.toStdString()));
    f.deliver("timerAdjusted", Json::parse(payload.toStdString()));
    // One error for each bad delivery, two in all.
    QCOMPARE(err.text().count(u"Unhandled error: PayloadTypeError"_qs), 2);
    // The running record and its ticker stay as they were.
    QCOMPARE(f.text("countdownTitle"), u"Event: Sammel"_qs);
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    // Two seconds after the start: 720 - 2 = 718 s.
    QCOMPARE(f.text("countdownTime"), u"11:58"_qs);
}

void TestHomeScreen::badTimeFieldStopsTheTicker()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 720));
    f.clock.advance(std::chrono::seconds(2));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"11:58"_qs);
    CapturedStream err(stderr);
    Json bad = f.record(0, 720);
    // A real number where an integer is expected; the test expects one unhandled error and a
    // stopped ticker, as the mock clock stops a periodic timer whose guarded callback fails.
    bad["duration"] = 720.0;
    f.deliver("timerAdjusted", bad);
    f.clock.advance(std::chrono::seconds(5));
    Fixture::settle();
    // The view stands still, the ticker fires no more, and the record stays.
    QCOMPARE(f.text("countdownTime"), u"11:58"_qs);
    QCOMPARE(err.text().count(u"Unhandled error"_qs), 1);
    QCOMPARE(f.clock.activeTimerCount(), 0);
    QCOMPARE(f.sounds(), 0);
    // A fresh start still works: 60 s less one tick shows 0:59.
    f.deliver("eventStarted", f.record(0, 60));
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    QCOMPARE(f.text("countdownTime"), u"0:59"_qs);
}

void TestHomeScreen::missingNameShowsNull()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", Json{{"duration", 60}, {"startTime", f.nowMs()}});
    QCOMPARE(f.text("countdownTitle"), u"Event: null"_qs);
    // Without a start time the first tick finds no time left.
    f.deliver("eventStarted", Json{{"name", "X"}, {"duration", 60}});
    f.clock.advance(std::chrono::seconds(1));
    Fixture::settle();
    QCOMPARE(f.sounds(), 1);
    QVERIFY(f.showsList());
}

void TestHomeScreen::tapsSendExactFrames()
{
    Fixture f;
    f.countProbes();
    Fixture::settle();
    // The entry buttons are fetched once and reused, so the second click reaches the same widget
    // before any rebuild.
    const auto entries = f.screen->findChildren<QAbstractButton *>(u"eventEntry"_qs);
    QTest::mouseClick(entries.at(0), Qt::LeftButton);
    f.clock.advance(std::chrono::milliseconds(250));
    // The same record again, before any rebuild: its time is replaced in place.
    QTest::mouseClick(entries.at(0), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("broadcastButton"), Qt::LeftButton);
    QVERIFY(f.backend.waitForEventFrames(3));
    // Both start frames carry their click time: the first 250 ms before now, the second now.
    const qint64 t = f.nowMs();
    QCOMPARE(
        f.backend.eventFrames().at(0),
        u"42[\"startEvent\",{\"id\":\"sammel\",\"name\":\"Sammel\",\"duration\":720,\"startTime\":%1}]"_qs
            .arg(t - 250));
    QCOMPARE(
        f.backend.eventFrames().at(1),
        u"42[\"startEvent\",{\"id\":\"sammel\",\"name\":\"Sammel\",\"duration\":720,\"startTime\":%1}]"_qs
            .arg(t));
    // The broadcast sends an empty object as its payload.
    QCOMPARE(f.backend.eventFrames().at(2), u"42[\"triggerNotification\",{}]"_qs);
    // Nothing changes locally until the backend answers.
    QVERIFY(f.showsList());

    f.deliver("eventStarted", f.record(0, 720));
    // With a countdown running, plus and minus send ±60 s and abort sends abortTimer; the page
    // changes only when the backend answers, so the list stays hidden.
    QTest::mouseClick(f.find<QPushButton>("plusButton"), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("minusButton"), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("abortButton"), Qt::LeftButton);
    QVERIFY(f.backend.waitForEventFrames(6));
    QCOMPARE(f.backend.eventFrames().mid(3),
             (QStringList{u"42[\"adjustTimer\",{\"adjustmentInSeconds\":60}]"_qs,
                          u"42[\"adjustTimer\",{\"adjustmentInSeconds\":-60}]"_qs,
                          u"42[\"abortTimer\",{}]"_qs}));
    QVERIFY(!f.showsList());
}

void TestHomeScreen::endsBeneathTheSettingsScreen()
{
    Fixture f;
    f.countProbes();
    f.deliver("eventStarted", f.record(0, 2));
    // Opening settings pushes a second page onto the navigator and hides the home screen.
    QTest::mouseClick(f.screen->findChild<QToolButton *>(u"settingsButton"_qs), Qt::LeftButton);
    QCOMPARE(f.navigator->count(), 2);
    QVERIFY(!f.screen->isVisible());
    // The home screen stays alive beneath: its ticker and its sound keep working.
    f.clock.advance(std::chrono::seconds(2));
    Fixture::settle();
    QCOMPARE(f.sounds(), 1);
    // Back pops the settings page, and the home screen shows the list that the ended countdown
    // left.
    QTest::mouseClick(f.navigator->currentWidget()->findChild<QToolButton *>(u"backButton"_qs),
                      Qt::LeftButton);
    Fixture::settle();
    QCOMPARE(f.navigator->count(), 1);
    QVERIFY(f.showsList());
}

void TestHomeScreen::formatDuration_data()
{
    // Minutes and two-digit seconds with no hours field, so 3600 s is 60:00.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"0:00"_qs;
    QTest::newRow("under a minute") << qint64(59) << u"0:59"_qs;
    QTest::newRow("one minute") << qint64(60) << u"1:00"_qs;
    QTest::newRow("seconds below ten get a zero") << qint64(61) << u"1:01"_qs;
    QTest::newRow("twelve minutes") << qint64(720) << u"12:00"_qs;
    QTest::newRow("just under an hour") << qint64(3599) << u"59:59"_qs;
    QTest::newRow("an hour has no hours field") << qint64(3600) << u"60:00"_qs;
    QTest::newRow("a hundred minutes") << qint64(6000) << u"100:00"_qs;
}

void TestHomeScreen::formatDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // A static formatter, checked without any screen.
    QCOMPARE(CountdownView::formatDuration(seconds), text);
}

void TestHomeScreen::subtitleMinutes_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("whole minutes") << qint64(720) << u"Dauer: 12 min"_qs;
    // The rows expect halves rounded away from zero: 90 s is 1.5 min and shows 2, -90 s shows -2,
    // and 29 s is under half and shows 0.
    QTest::newRow("a half rounds up") << qint64(90) << u"Dauer: 2 min"_qs;
    QTest::newRow("two and a half round up") << qint64(150) << u"Dauer: 3 min"_qs;
    QTest::newRow("under half a minute rounds to zero") << qint64(29) << u"Dauer: 0 min"_qs;
    QTest::newRow("a negative half rounds away from zero") << qint64(-90) << u"Dauer: -2 min"_qs;
}

void TestHomeScreen::subtitleMinutes()
{
    QFETCH(qint64, duration);
    QFETCH(QString, subtitle);
    QCOMPARE(EventList::subtitleFor(Json{{"duration", duration}}), subtitle);
}

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
