// Folder names made from the version resource's company and product names.

#include "platform/preferences/sanitize_name.h"

#include <QString>
#include <QTest>

#include <optional>

class TestSanitizeName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sanitize_data();
    void sanitize();
};

// Columns: the input name and the expected folder name, where no value means no usable folder
// name.
void TestSanitizeName::sanitize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("folder");
    using Folder = std::optional<QString>;
    const QString long255(255, u'x');

    QTest::newRow("plain name stays") << u"Quenmoor App"_qs << Folder(u"Quenmoor App"_qs);
    // Each of the nine characters is replaced by one underscore, so the length is kept.
    QTest::newRow("each of the nine forbidden characters becomes an underscore")
        << u"a<b>c:d\"e/f\\g|h?i*j"_qs << Folder(u"a_b_c_d_e_f_g_h_i_j"_qs);
    QTest::newRow("trailing spaces and tabs go") << u"App \t "_qs << Folder(u"App"_qs);
    QTest::newRow("trailing Unicode white space goes")
        << u"App\u00A0\u2003\u3000\u2028\u0085"_qs << Folder(u"App"_qs);
    QTest::newRow("trailing byte-order mark goes") << u"App\uFEFF"_qs << Folder(u"App"_qs);
    QTest::newRow("zero-width space is not white space")
        << u"App\u200B"_qs << Folder(u"App\u200B"_qs);
    QTest::newRow("leading white space stays") << u"  App"_qs << Folder(u"  App"_qs);
    QTest::newRow("trailing run of full stops goes") << u"App..."_qs << Folder(u"App"_qs);
    // Trailing white space goes first and then trailing full stops, once each. "App. " loses the
    // space and then the stop; "App ." loses only the stop, and the space this uncovers stays.
    QTest::newRow("full stops then space: both go, space first")
        << u"App. "_qs << Folder(u"App"_qs);
    QTest::newRow("space then full stop keeps the space") << u"App ."_qs << Folder(u"App "_qs);
    QTest::newRow("inner full stops stay") << u"Quen.moor.App"_qs << Folder(u"Quen.moor.App"_qs);
    QTest::newRow("forbidden character at the end is kept as underscore")
        << u"App?"_qs << Folder(u"App_"_qs);
    QTest::newRow("255 code units stay whole") << long255 << Folder(long255);
    QTest::newRow("256 code units are cut to 255") << long255 + u'y' << Folder(long255);
    // 255 x characters plus two spaces: the trim leaves 255 code units, so no cut is needed.
    QTest::newRow("cut comes after the trailing space goes")
        << long255 + u"  "_qs << Folder(long255);
    // 128 + 64 × 2 = 256 code units but only 192 code points: the cut splits the last pair.
    QString bells(128, u'x');
    for (int i = 0; i < 64; ++i)
        bells += u"\U0001F514"_qs;
    // bells.left(255) ends in a lone high surrogate, so the expected name keeps half of the last
    // pair.
    QTest::newRow("cut counts UTF-16 code units, not code points")
        << bells << Folder(bells.left(255));
    // An empty result after trimming yields no value rather than an empty name.
    QTest::newRow("empty name is none") << QString() << Folder();
    QTest::newRow("only full stops is none") << u"...."_qs << Folder();
    QTest::newRow("only white space is none") << u" \u00A0\uFEFF"_qs << Folder();
}

void TestSanitizeName::sanitize()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, folder);
    // Both directions go through UTF-16 strings, so lengths are counted in code units, as
    // sanitizeName counts them.
    const auto result = platform::sanitizeName(name.toStdU16String());
    QCOMPARE(result.has_value(), folder.has_value());
    if (result)
        QCOMPARE(QString::fromStdU16String(*result), *folder);
}

QTEST_APPLESS_MAIN(TestSanitizeName)
#include "tst_sanitize_name.moc"
