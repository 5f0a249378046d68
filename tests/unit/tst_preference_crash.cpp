// A process killed while it rewrites the preference file leaves a file that still loads and
// holds one of the values written.

#include "platform/preferences/preference_store.h"
#include "platform/services.h"
#include "sound/volume_preference.h"
#include "temp_env.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <optional>

class TestPreferenceCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { platform::registerPlatformServices(); }
    void killedWriterLeavesALoadableFile();
};

void TestPreferenceCrash::killedWriterLeavesALoadableFile()
{
    TempHome home;
    for (int round = 0; round < 20; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(PREFERENCE_WRITER), {});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(10000));
        QCOMPARE(writer.readAll(), QByteArray("writing\n"));
        // Somewhere in the middle of a write, at a different point each round.
        QTest::qSleep(QRandomGenerator::global()->bounded(1, 25));
        writer.kill(); // SIGKILL: nothing is flushed, nothing is cleaned up
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        platform::PreferenceStore::resetForTesting();
        CapturedStream err(stderr);
        QObject context;
        bool loaded = false;
        std::optional<double> volume;
        platform::PreferenceStore::obtain(&context, [&](platform::PreferenceStore &store) {
            loaded = true;
            volume = store.getDouble(sound::notificationVolumeKey);
        });
        QVERIFY2(QTest::qWaitFor([&] { return loaded; }, 5000),
                 qPrintable(u"round %1: %2"_qs.arg(round).arg(err.text())));
        // An empty or missing file would load too, but without the member.
        QVERIFY2(volume, qPrintable(u"round %1: no volume in the file"_qs.arg(round)));
        const double tenths = *volume * 10;
        QVERIFY2(tenths == std::round(tenths) && tenths >= 0 && tenths <= 10,
                 qPrintable(u"round %1 read %2"_qs.arg(round).arg(*volume)));
    }
}

QTEST_GUILESS_MAIN(TestPreferenceCrash)
#include "tst_preference_crash.moc"
