// The guard, the service registrations and the timers of the platform layer.

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "temp_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {
struct CheckFailedError : std::exception {};
} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void guardReportsAndRunsOn_data();
    void guardReportsAndRunsOn();
    void failedRegistrationPrintsOneLineAndTheNextRuns();
    void failedPeriodicTimerFiresNoMore();
    void postedStepOfAGoneContextDoesNotRun();
};

// Each row pairs a kind of throw, chosen by the lambda in the test below, with the exact single
// line the guard must write to stderr.
void TestPlatform::guardReportsAndRunsOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("error without text is named by its type")
        << 0 << u"Unhandled error: CheckFailedError\n"_qs;
    QTest::newRow("error with text gives type and text")
        << 1 << u"Unhandled error: runtime_error: broken\n"_qs;
    QTest::newRow("a thrown int is still reported") << 2 << u"Unhandled error: int\n"_qs;
}

// Runs a throwing step and then a second guarded step, so the test shows that one failure does not
// stop later work; guarded returns false for the step that threw.
void TestPlatform::guardReportsAndRunsOn()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    CapturedStream err(stderr);
    bool after = false;
    const bool completed = platform::guarded([kind] {
        if (kind == 0)
            throw CheckFailedError();
        if (kind == 1)
            throw std::runtime_error("broken");
        // Kind 2, and any other value, reaches this throw of a plain int, which has no exception
        // type behind it.
        throw 7;
    });
    platform::guarded([&] { after = true; });
    QVERIFY(!completed);
    QVERIFY(after);
    QCOMPARE(err.text(), line);
}

// The middle registration throws. The first and third must still run in their order, and stdout
// must carry exactly one line that names the service, its error text and the warning.
void TestPlatform::failedRegistrationPrintsOneLineAndTheNextRuns()
{
    CapturedStream out(stdout);
    QStringList ran;
    platform::registerServices({
        {"first", [&] { ran << u"first"_qs; }},
        {"preference store", [] { throw std::runtime_error("no store"); }},
        {"third", [&] { ran << u"third"_qs; }},
    });
    QCOMPARE(ran, (QStringList{u"first"_qs, u"third"_qs}));
    const QStringList lines = out.text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(u"preference store"_qs) && lines[0].contains(u"no store"_qs) &&
                 lines[0].contains(u"may not function as expected"_qs),
             qPrintable(lines[0]));
}

// The handler throws on its first firing. After that the timer must be inactive, and a 30 ms wait,
// six of its 5 ms intervals, must add no firings.
void TestPlatform::failedPeriodicTimerFiresNoMore()
{
    CapturedStream err(stderr);
    auto timer = platform::Clock::system().createTimer();
    int firings = 0;
    timer->onTimeout = [&] {
        ++firings;
        throw CheckFailedError();
    };
    timer->start(std::chrono::milliseconds(5), true);
    QTRY_COMPARE(firings, 1);
    QVERIFY(!timer->isActive());
    QTest::qWait(30);
    QCOMPARE(firings, 1);
    QVERIFY(err.text().startsWith(u"Unhandled error: CheckFailedError"_qs));
}

// A step posted for a context that is deleted before the event loop turns must be dropped. The
// second post, to a live object, gives the test something to wait for.
void TestPlatform::postedStepOfAGoneContextDoesNotRun()
{
    bool ran = false;
    auto *context = new QObject;
    platform::post(context, [&] { ran = true; });
    delete context;
    bool later = false;
    QObject alive;
    platform::post(&alive, [&] { later = true; });
    // Waiting for the later step pumps the event loop, so the check of ran below comes after at
    // least one turn of the loop.
    QTRY_VERIFY(later);
    QVERIFY(!ran);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
