// Loading ".env" from a bundle folder made by each test.

#include "config/app_config.h"
#include "config/config_errors.h"
#include "platform/asset_bundle.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestAppConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedLoadLeavesNothing_data();
    void failedLoadLeavesNothing();
    void crlfFileGivesTheSameEntries();
    void fileWithoutTheKeysLoads();
    void entriesBeforeLoadThrow();
    void reloadStartsAfresh();

private:
    // A bundle whose ".env" holds bytes, or that has no ".env" at all.
    static platform::AssetBundle bundleWith(QTemporaryDir &dir, std::optional<QByteArray> env)
    {
        // With no bytes given, no ".env" is written, which gives the "no file packaged" case.
        if (env) {
            QFile file(dir.filePath(QStringLiteral(".env")));
            // A failed or short write stops the run, so no row ever tests a file other than the
            // one it names.
            if (!file.open(QIODevice::WriteOnly) || file.write(*env) != env->size())
                qFatal("cannot write the test bundle");
        }
        // The bundle reads from the directory's path, so each test keeps its QTemporaryDir alive
        // while the bundle is used.
        return platform::AssetBundle(dir.path());
    }
};

// Picks which exception to expect. QVERIFY_THROWS_EXCEPTION needs the type in the code, and a data
// column can only carry a value.
enum class Failure { Missing, Empty, NotUtf8 };
// Registers the enum with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Failure)

void TestAppConfig::failedLoadLeavesNothing_data()
{
    QTest::addColumn<std::optional<QByteArray>>("env");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("no file packaged") << std::optional<QByteArray>() << Failure::Missing;
    // An existing file of zero bytes counts as "empty", which is a separate error from a missing
    // file.
    QTest::newRow("zero characters") << std::optional<QByteArray>(QByteArray()) << Failure::Empty;
    QTest::newRow("bytes that are not UTF-8")
        << std::optional<QByteArray>(QByteArray("KEY=\xff\xfe\n")) << Failure::NotUtf8;
}

void TestAppConfig::failedLoadLeavesNothing()
{
    QFETCH(std::optional<QByteArray>, env);
    QFETCH(Failure, failure);
    QTemporaryDir dir;
    const auto bundle = bundleWith(dir, env);
    AppConfig config;
    switch (failure) {
    case Failure::Missing:
        QVERIFY_THROWS_EXCEPTION(ConfigFileMissingError, config.load(bundle));
        break;
    case Failure::Empty:
        QVERIFY_THROWS_EXCEPTION(ConfigFileEmptyError, config.load(bundle));
        break;
    case Failure::NotUtf8:
        QVERIFY_THROWS_EXCEPTION(platform::AssetReadError, config.load(bundle));
        break;
    }
    // Whatever the failure, the config stays unloaded, and asking for entries still throws as it
    // would before any load.
    QVERIFY(!config.loaded());
    QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, config.entries());
}

void TestAppConfig::crlfFileGivesTheSameEntries()
{
    // A comment line, a plain entry and an exported quoted value whose '#' is part of the value,
    // not a comment.
    const QByteArray lf =
        "# backend\nBACKEND_URL=http://example.test:3009\nexport API_TOKEN=\"t#k\"\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QTemporaryDir a, b;
    AppConfig fromLf, fromCrlf;
    fromLf.load(bundleWith(a, lf));
    fromCrlf.load(bundleWith(b, crlf));
    QCOMPARE(fromCrlf.entries(), fromLf.entries());
    QCOMPARE(fromLf.entries().value(u"API_TOKEN"_qs), u"t#k"_qs);
    // Only two entries: the comment line adds none, and "export" is not part of the key.
    QCOMPARE(fromLf.entries().size(), 2);
}

void TestAppConfig::fileWithoutTheKeysLoads()
{
    QTemporaryDir dir;
    AppConfig config;
    // A UTF-8 byte order mark, then only comments, blank and whitespace-only lines, so the load
    // succeeds with no entries.
    config.load(bundleWith(dir, QByteArray("\xef\xbb\xbf# only comments\n\n   \n# KEY=1\n")));
    QVERIFY(config.loaded());
    QVERIFY(config.entries().isEmpty());
    // value() gives an optional, which is empty for a key the file lacks.
    QCOMPARE(config.entries().value(u"BACKEND_URL"_qs), std::nullopt);
}

void TestAppConfig::entriesBeforeLoadThrow()
{
    AppConfig config;
    QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, config.entries());
}

void TestAppConfig::reloadStartsAfresh()
{
    QTemporaryDir first, second;
    AppConfig config;
    config.load(bundleWith(first, QByteArray("A=1\n")));
    // The second file has no final newline. A reload replaces the entries, so A from the first
    // load is gone.
    config.load(bundleWith(second, QByteArray("B=2")));
    QCOMPARE(config.entries().value(u"A"_qs), std::nullopt);
    QCOMPARE(config.entries().value(u"B"_qs), u"2"_qs);
}

QTEST_APPLESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
