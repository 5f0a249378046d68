// The preference store and the volume preference, against a preference file in a temporary
// HOME and XDG_CONFIG_HOME.

#include "platform/preferences/json_text.h"
#include "platform/preferences/preference_errors.h"
#include "platform/preferences/preference_store.h"
#include "platform/services.h"
#include "sound/volume_preference.h"
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

using platform::PreferenceStore;

// Each test gets a fresh temporary home and a reset store, so a load or a write in one test leaves
// no cached state for the next.
class TestPreferenceStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readThenWrite_data();
    void readThenWrite();
    void failedLoadIsRetriedOnceTheFileIsFixed_data();
    void failedLoadIsRetriedOnceTheFileIsFixed();
    void waitingObtainsShareOneLoad();
    void waitingObtainsEachFailWithTheLoad();
    void fileIsReadOncePerLoad();
    void obtainFailsWithoutRegistration();
    void sliderPositionsAreWrittenWithOneDecimal_data();
    void sliderPositionsAreWrittenWithOneDecimal();
    void otherMembersAreWrittenBackUnchanged();
    void failedWriteSaysWhyAndKeepsTheValue_data();
    void failedWriteSaysWhyAndKeepsTheValue();
    void writeWithoutAPlaceSaysSo();
    void realsRoundTripInTheirShortestForm_data();
    void realsRoundTripInTheirShortestForm();
    void everyRealReadsBackAsTheSameReal();

private:
    // The folder under the temporary config home where the store is expected to keep its file; the
    // tests build their paths from it rather than asking the store.
    QString folder() const { return m_home->configHome() + QStringLiteral("/quenmoor-app"); }
    QString filePath() const { return folder() + QStringLiteral("/preferences.json"); }
    void putFile(const QByteArray &bytes) const;
    QByteArray fileBytes() const;

    // volume is set only if the callback ran; error holds whatever stderr captured, which is empty
    // after a clean read.
    struct Read {
        std::optional<double> volume; // when the read worked
        QString error;                // what the guard reported otherwise
    };
    // Runs loadNotificationVolume to its end.
    Read readVolume();
    // Writes through the store and waits for the rewrite's answer.
    bool writeVolume(double volume);

    // Optional so that init can build a new one for each test and cleanup can destroy it,
    // restoring the environment before the next test.
    std::optional<TempHome> m_home;
    // The registered config-folder lookup, saved once so cleanup can undo the replacement made by
    // writeWithoutAPlaceSaysSo.
    std::function<QString()> m_folderLookup;
};

// Registers the services once for the whole run; without this, obtain fails as
// obtainFailsWithoutRegistration shows.
void TestPreferenceStore::initTestCase()
{
    platform::registerPlatformServices();
    m_folderLookup = platform::PlatformServices::instance().userConfigFolder;
}

void TestPreferenceStore::init()
{
    m_home.emplace();
    // The reset comes after the new home is in place, so the next obtain loads this test's file
    // instead of reusing a store loaded from an earlier home.
    PreferenceStore::resetForTesting();
}

void TestPreferenceStore::cleanup()
{
    // Puts back the two service settings some tests change, the registration flag and the folder
    // lookup, before the temporary home goes away.
    PreferenceStore::resetForTesting();
    auto &services = platform::PlatformServices::instance();
    services.preferenceStore = true;
    services.userConfigFolder = m_folderLookup;
    m_home.reset();
}

void TestPreferenceStore::putFile(const QByteArray &bytes) const
{
    // Creates the folder first because the store may not have run yet. A short write aborts the
    // whole run, since every later check would then be meaningless.
    QDir().mkpath(folder());
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test's preference file");
}

// Returns a marker instead of empty bytes when the file cannot be opened, so a failed comparison
// tells a missing file apart from a file of length zero.
QByteArray TestPreferenceStore::fileBytes() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<no file>");
    return file.readAll();
}

TestPreferenceStore::Read TestPreferenceStore::readVolume()
{
    // stderr is captured for the whole read because the guard's "Unhandled error" line is the only
    // sign of a failed load or type check; in that case the callback never runs.
    CapturedStream err(stderr);
    QObject context;
    Read read;
    bool done = false;
    sound::loadNotificationVolume(&context, [&](double volume) {
        read.volume = volume;
        done = true;
    });
    // Stops on either outcome within five seconds. A timeout leaves volume empty and puts a marker
    // into error, so the failing comparison shows why.
    if (!QTest::qWaitFor([&] { return done || err.text().contains(u"Unhandled error"_qs); }, 5000))
        read.error = u"<the read neither ended nor failed>"_qs;
    else
        read.error = err.text();
    return read;
}

bool TestPreferenceStore::writeVolume(double volume)
{
    // The context lives only for this call, so the wait below keeps it alive until the answer
    // arrives.
    QObject context;
    std::optional<bool> result;
    sound::saveNotificationVolume(volume, &context, [&](bool ok) { result = ok; });
    // A write that never answers aborts the run here instead of hanging the tests that follow.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
        qFatal("the write never answered");
    return *result;
}

// Columns: the file's starting bytes (none means no file), the expected read, the value then
// written, and the exact bytes the file must hold afterwards.
void TestPreferenceStore::readThenWrite_data()
{
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<std::optional<double>>("read"); // nothing: the read fails with a type error
    QTest::addColumn<double>("written");
    QTest::addColumn<QByteArray>("after");

    using Bytes = std::optional<QByteArray>;
    using Volume = std::optional<double>;
    // Absent, empty, array and null files all read the default 0.5, and the write replaces each of
    // them with a one-member object.
    QTest::newRow("no file reads the default; the write makes the file")
        << Bytes() << Volume(0.5) << 0.7 << QByteArray(R"({"quenapp.notificationVolume":0.7})");
    QTest::newRow("file of length zero reads the default")
        << Bytes(QByteArray()) << Volume(0.5) << 0.1
        << QByteArray(R"({"quenapp.notificationVolume":0.1})");
    QTest::newRow("prefixed real is read as it is")
        << Bytes(R"({"quenapp.notificationVolume":0.3})") << Volume(0.3) << 0.6
        << QByteArray(R"({"quenapp.notificationVolume":0.6})");
    QTest::newRow("real above one is used unclamped")
        << Bytes(R"({"quenapp.notificationVolume":1.5})") << Volume(1.5) << 0.0
        << QByteArray(R"({"quenapp.notificationVolume":0.0})");
    QTest::newRow("number with an exponent is a real")
        << Bytes(R"({"quenapp.notificationVolume":25e-2})") << Volume(0.25) << 0.2
        << QByteArray(R"({"quenapp.notificationVolume":0.2})");
    // Only the exact prefixed key counts. Other members keep their place, and the written key is
    // appended after them.
    QTest::newRow("unprefixed key is invisible and stays first")
        << Bytes(R"({"notificationVolume":0.3})") << Volume(0.5) << 0.2
        << QByteArray(R"({"notificationVolume":0.3,"quenapp.notificationVolume":0.2})");
    QTest::newRow("key differing in case is another key")
        << Bytes(R"({"quenapp.NotificationVolume":0.3})") << Volume(0.5) << 0.4
        << QByteArray(R"({"quenapp.NotificationVolume":0.3,"quenapp.notificationVolume":0.4})");
    QTest::newRow("file holding an array reads the default; the write replaces it")
        << Bytes("[]") << Volume(0.5) << 0.4 << QByteArray(R"({"quenapp.notificationVolume":0.4})");
    QTest::newRow("top-level null holds no preferences")
        << Bytes("null") << Volume(0.5) << 0.4
        << QByteArray(R"({"quenapp.notificationVolume":0.4})");
    // A stored 1 is an integer and fails the type check. Writing 1.0 produces "1.0", so the file
    // then reads back as a real.
    QTest::newRow("whole number fails the read; the write stores a real")
        << Bytes(R"({"quenapp.notificationVolume":1})") << Volume() << 1.0
        << QByteArray(R"({"quenapp.notificationVolume":1.0})");
    QTest::newRow("text that looks like a number fails the read")
        << Bytes(R"({"quenapp.notificationVolume":"0.5"})") << Volume() << 0.5
        << QByteArray(R"({"quenapp.notificationVolume":0.5})");
    QTest::newRow("truth value fails the read")
        << Bytes(R"({"quenapp.notificationVolume":true})") << Volume() << 0.5
        << QByteArray(R"({"quenapp.notificationVolume":0.5})");
    QTest::newRow("list fails the read")
        << Bytes(R"({"quenapp.notificationVolume":[0.5]})") << Volume() << 0.8
        << QByteArray(R"({"quenapp.notificationVolume":0.8})");
}

void TestPreferenceStore::readThenWrite()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(std::optional<double>, read);
    QFETCH(double, written);
    QFETCH(QByteArray, after);
    // Rows without bytes leave the file absent, which is how the first row tests that the write
    // creates it.
    if (file)
        putFile(*file);

    const Read result = readVolume();
    if (read) {
        QCOMPARE(result.error, QString());
        QCOMPARE(result.volume, read);
    } else {
        QVERIFY(!result.volume);
        QVERIFY2(result.error.startsWith(u"Unhandled error: PreferenceTypeError"_qs),
                 qPrintable(result.error));
    }
    // Reading makes the folder but never the file.
    QVERIFY(QFileInfo(folder()).isDir());
    // Existence of the file must match the row, because reading never creates a file where none
    // was.
    QCOMPARE(QFileInfo::exists(filePath()), file.has_value());

    // The write and the read that follows check the stored value in the file and in the cached
    // store.
    QVERIFY(writeVolume(written));
    QCOMPARE(fileBytes(), after);
    // This read uses the store loaded by the first readVolume, since nothing resets it in between.
    QCOMPARE(readVolume().volume, std::optional<double>(written));
}

// Content puts bad bytes into the file; FolderInPlace puts a directory at the file's path, so
// reading the file itself fails.
enum class Broken { Content, FolderInPlace };

// Each expected message holds %1 where the file's full path goes; the reported text must start
// with it and be a single line.
void TestPreferenceStore::failedLoadIsRetriedOnceTheFileIsFixed_data()
{
    QTest::addColumn<Broken>("broken");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("member whose value is null")
        << Broken::Content << QByteArray(R"({"quenapp.notificationVolume":0.3,"other":null})")
        << u"PreferenceFormatError: %1: the value of \"other\" is null"_qs;
    QTest::newRow("bytes that are not UTF-8")
        << Broken::Content << QByteArray("{\"quenapp.name\":\"\xC3\x28\"}")
        << u"PreferenceFormatError: %1 is not valid UTF-8"_qs;
    QTest::newRow("object that is cut off")
        << Broken::Content << QByteArray(R"({"quenapp.notificationVolume":0.3)")
        << u"PreferenceFormatError: %1 is not valid JSON"_qs;
    QTest::newRow("white space alone is no JSON")
        << Broken::Content << QByteArray(" \n")
        << u"PreferenceFormatError: %1 is not valid JSON"_qs;
    // A UTF-8 byte-order mark in front of a valid object has its own explanation appended to the
    // message.
    QTest::newRow("byte-order mark is no JSON")
        << Broken::Content << QByteArray("\xEF\xBB\xBF{}")
        << u"PreferenceFormatError: %1 is not valid JSON: it starts with a byte-order mark"_qs;
    QTest::newRow("folder that cannot be read as a file")
        << Broken::FolderInPlace << QByteArray() << u"PreferenceFileError: cannot read %1"_qs;
}

void TestPreferenceStore::failedLoadIsRetriedOnceTheFileIsFixed()
{
    QFETCH(Broken, broken);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    if (broken == Broken::Content)
        putFile(content);
    else
        QDir().mkpath(filePath());

    const Read failed = readVolume();
    QVERIFY(!failed.volume);
    // Example: with the path P, the UTF-8 row expects "Unhandled error: PreferenceFormatError: P
    // is not valid UTF-8".
    const QString expected = u"Unhandled error: "_qs + error.arg(filePath());
    // A single newline means the guard printed exactly one line for the failure.
    QVERIFY2(failed.error.startsWith(expected) && failed.error.count(u'\n') == 1,
             qPrintable(failed.error));

    // Nothing of the failed load is kept: the next use reads the mended file.
    QDir(filePath()).removeRecursively();
    // The directory of the second case was removed first, so this creates a real file. Reading 0.8
    // proves that the failed load left no cached store behind.
    putFile(R"({"quenapp.notificationVolume":0.8})");
    QCOMPARE(readVolume().volume, std::optional<double>(0.8));
}

// Three obtains issued before the load finishes all receive the same store object, and an obtain
// after the load receives that object again.
void TestPreferenceStore::waitingObtainsShareOneLoad()
{
    putFile(R"({"quenapp.notificationVolume":0.3})");
    QObject context;
    std::vector<PreferenceStore *> stores;
    for (int i = 0; i < 3; ++i)
        PreferenceStore::obtain(&context,
                                [&](PreferenceStore &store) { stores.push_back(&store); });
    // QTRY_COMPARE pumps the event loop until all three callbacks have run.
    QTRY_COMPARE(stores.size(), 3u);
    QCOMPARE(stores[1], stores[0]);
    QCOMPARE(stores[2], stores[0]);

    PreferenceStore *later = nullptr;
    PreferenceStore::obtain(&context, [&](PreferenceStore &store) { later = &store; });
    QTRY_VERIFY(later);
    QCOMPARE(later, stores[0]);
}

// A null member makes the load fail. Each of the three obtains whose context is alive gets its own
// report, and the one whose context is deleted gets none.
void TestPreferenceStore::waitingObtainsEachFailWithTheLoad()
{
    putFile(R"({"quenapp.notificationVolume":null})");
    CapturedStream err(stderr);
    QObject context, goneContext;
    int ran = 0;
    for (int i = 0; i < 3; ++i)
        PreferenceStore::obtain(&context, [&](PreferenceStore &) { ++ran; });
    auto *gone = new QObject;
    PreferenceStore::obtain(gone, [&](PreferenceStore &) { ++ran; });
    delete gone;
    // Three reports, not four: the callback of the deleted context and its report are both
    // dropped.
    QTRY_COMPARE(err.text().count(u"Unhandled error: PreferenceFormatError"_qs), 3);
    // Leaves time for a late fourth report to appear before the lines are counted below.
    QTest::qWait(20);
    QCOMPARE(err.text().count(u'\n'), 3);
    // No callback ran, because a failed load delivers no store.
    QCOMPARE(ran, 0);
}

// The store keeps what it loaded. A later change to the file is neither read nor merged, so the
// write replaces the whole file, "added" included.
void TestPreferenceStore::fileIsReadOncePerLoad()
{
    putFile(R"({"quenapp.notificationVolume":0.3})");
    QCOMPARE(readVolume().volume, std::optional<double>(0.3));
    // A change from outside is not seen, and the next write overwrites it.
    putFile(R"({"quenapp.notificationVolume":0.9,"added":1})");
    QCOMPARE(readVolume().volume, std::optional<double>(0.3));
    QVERIFY(writeVolume(0.4));
    QCOMPARE(fileBytes(), QByteArray(R"({"quenapp.notificationVolume":0.4})"));
}

// With the registration flag cleared, obtain reports the missing service through the guard, and
// the callback never runs.
void TestPreferenceStore::obtainFailsWithoutRegistration()
{
    platform::PlatformServices::instance().preferenceStore = false;
    const Read read = readVolume();
    QVERIFY(!read.volume);
    QCOMPARE(
        read.error,
        u"Unhandled error: ServiceNotRegisteredError: preference store is not registered\n"_qs);
}

// Eleven rows, 0.0 through 1.0 in steps of 0.1, each named with the same one-decimal form.
void TestPreferenceStore::sliderPositionsAreWrittenWithOneDecimal_data()
{
    QTest::addColumn<int>("tenths");
    for (int k = 0; k <= 10; ++k) {
        const QByteArray name = "position " + QByteArray::number(k / 10.0, 'f', 1);
        QTest::newRow(name.constData()) << k;
    }
}

void TestPreferenceStore::sliderPositionsAreWrittenWithOneDecimal()
{
    QFETCH(int, tenths);
    const double value = tenths / 10.0;
    QVERIFY(writeVolume(value));
    // Builds the expected text from integers so it does not depend on how doubles are formatted:
    // tenths 7 gives "0" + "." + "7" = "0.7", and tenths 10 gives "1.0".
    const QByteArray text = QByteArray::number(tenths / 10) + '.' + QByteArray::number(tenths % 10);
    QCOMPARE(fileBytes(), QByteArray(R"({"quenapp.notificationVolume":)") + text + '}');
}

// Members the store does not use must come back with the same values and in the same order after a
// write of a single key.
void TestPreferenceStore::otherMembersAreWrittenBackUnchanged()
{
    putFile(R"({ "huge" : 1e300, "sum": 0.30000000000000004, "tiny": 5e-324,)"
            R"( "quenapp.notificationVolume": 0.5, "whole": 10, "negative": -3,)"
            R"( "unsigned": 18446744073709551615, "trailing": 1.50, "exponent": 1E5,)"
            R"( "nested": {"list": [1, 2.5, {"inner": null}], "text": "a\"b\u00e9\n"},)"
            R"( "yes": true, "no": false, "empty": {}, "quenapp.other": [] })");
    QVERIFY(writeVolume(0.9));
    // Same values, same order; only the layout and the way of writing a real may change.
    QCOMPARE(fileBytes(),
             QByteArray(R"({"huge":1e+300,"sum":0.30000000000000004,"tiny":5e-324,)"
                        R"("quenapp.notificationVolume":0.9,"whole":10,"negative":-3,)"
                        R"("unsigned":18446744073709551615,"trailing":1.5,"exponent":100000.0,)"
                        R"("nested":{"list":[1,2.5,{"inner":null}],"text":"a\"b)"
                        "\xC3\xA9"
                        R"(\n"},"yes":true,"no":false,"empty":{},"quenapp.other":[]})"));
}

// RealWithoutJsonForm fails while the value is turned into text; FolderInPlace fails when the file
// is opened for writing.
enum class WriteFault { RealWithoutJsonForm, FolderInPlace };

// The folder row gives only the start of the line, because the reason after the path comes from
// the system.
void TestPreferenceStore::failedWriteSaysWhyAndKeepsTheValue_data()
{
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<QString>("line");
    QTest::newRow("NaN has no JSON form")
        << WriteFault::RealWithoutJsonForm
        << u"Error saving preferences to disk: NaN and infinity have no JSON form\n"_qs;
    QTest::newRow("a folder in the file's place")
        << WriteFault::FolderInPlace << u"Error saving preferences to disk: cannot write %1: "_qs;
}

// A failed write answers false and prints one line on stdout, yet the store keeps the new value;
// only the file stays as it was.
void TestPreferenceStore::failedWriteSaysWhyAndKeepsTheValue()
{
    QFETCH(WriteFault, fault);
    QFETCH(QString, line);
    putFile(R"({"quenapp.notificationVolume":0.3})");
    QCOMPARE(readVolume().volume, std::optional<double>(0.3));
    double value = 0.6;
    if (fault == WriteFault::RealWithoutJsonForm) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        // The file is removed and a directory is made at its path, so opening it for writing
        // fails.
        QFile::remove(filePath());
        QDir().mkpath(filePath());
    }

    CapturedStream out(stdout);
    QVERIFY(!writeVolume(value));
    // replace changes line in place, putting the file's path where %1 stood before the start of
    // the output is compared.
    QVERIFY2(out.text().startsWith(line.replace(u"%1"_qs, filePath())), qPrintable(out.text()));
    QCOMPARE(out.text().count(u'\n'), 1);

    // The app keeps the new value; the file keeps what it had.
    const Read read = readVolume();
    // This read comes from the store in memory, not from the file, which is why NaN can come back
    // here.
    QVERIFY(read.volume);
    if (fault == WriteFault::RealWithoutJsonForm) {
        QVERIFY(std::isnan(*read.volume));
        QCOMPARE(fileBytes(), QByteArray(R"({"quenapp.notificationVolume":0.3})"));
    } else {
        QCOMPARE(*read.volume, value);
        QVERIFY(QFileInfo(filePath()).isDir());
    }
}

// An empty lookup result leaves the store with no file location. The read gets the default 0.5,
// the write fails with a fixed message, and the new value is still kept in memory.
void TestPreferenceStore::writeWithoutAPlaceSaysSo()
{
    platform::PlatformServices::instance().userConfigFolder = [] { return QString(); };
    QCOMPARE(readVolume().volume, std::optional<double>(0.5));
    CapturedStream out(stdout);
    QVERIFY(!writeVolume(0.7));
    QCOMPARE(out.text(), u"Unable to determine where to write preferences.\n"_qs);
    QCOMPARE(readVolume().volume, std::optional<double>(0.7));
    // No folder is made under the temporary home when no location is known.
    QVERIFY(!QFileInfo::exists(folder()));
}

// Each row pairs a double with the exact text formatReal must give: the fewest digits that read
// back, a decimal point on whole values, plain digits from 1e-6 up to below 1e21, and exponent
// form outside that range.
void TestPreferenceStore::realsRoundTripInTheirShortestForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole real keeps a decimal point") << 100.0 << QByteArray("100.0");
    QTest::newRow("negative zero keeps its sign") << -0.0 << QByteArray("-0.0");
    QTest::newRow("fewest digits where Grisu2 gives more")
        << 4.1752050594835e+78 << QByteArray("4.1752050594835e+78");
    QTest::newRow("plain digits up to 1e21") << 1e20 << QByteArray("100000000000000000000.0");
    QTest::newRow("exponent form from 1e21 on") << 1e21 << QByteArray("1e+21");
    QTest::newRow("plain digits down to 1e-6") << 0.000001 << QByteArray("0.000001");
    QTest::newRow("exponent form below 1e-6") << 1.5e-7 << QByteArray("1.5e-7");
    QTest::newRow("largest real") << std::numeric_limits<double>::max()
                                  << QByteArray("1.7976931348623157e+308");
}

void TestPreferenceStore::realsRoundTripInTheirShortestForm()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(platform::formatReal(value)), text);
}

// Draws 200000 random bit patterns and skips NaN and infinities. For each of the rest, formatting
// and then parsing must give a float with exactly the same bits.
void TestPreferenceStore::everyRealReadsBackAsTheSameReal()
{
    // A fixed seed, so any failing pattern repeats on every run.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        const std::string text = platform::formatReal(value);
        const auto back = nlohmann::ordered_json::parse(text);
        // memcmp over the 8 bytes of a double compares bits rather than values, so a lost sign on
        // zero also fails.
        if (!back.is_number_float() || std::memcmp(&back.get_ref<const double &>(), &value, 8) != 0)
            QFAIL(qPrintable(QString::fromStdString(text + " does not read back as a real")));
    }
}

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "tst_preference_store.moc"
