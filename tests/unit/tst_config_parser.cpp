// The ".env" format, fed line by line with no file involved.

#include "config/config_parser.h"

#include <QTest>

class TestConfigParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseLines_data();
    void parseLines();
    void trim_data();
    void trim();
};

using Lines = QStringList;
using Pairs = QList<QPair<QString, QString>>;
// Registers Pairs with Qt's meta-type system, which QTest::addColumn and QFETCH need for a column
// type; QStringList is already known to Qt.
Q_DECLARE_METATYPE(Pairs)

static Pairs pairsOf(const ConfigEntries &entries)
{
    // Copies the entries into a plain list of pairs in iteration order, so comparing lists checks
    // the order of the keys as well as their values.
    Pairs out;
    for (const auto &[key, value] : entries)
        out.append({key, value});
    return out;
}

void TestConfigParser::parseLines_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<Pairs>("expected");

    // Most rows expect exactly one entry under KEY, so this builds that one-element list; none
    // stands for lines that yield no entry at all.
    const auto one = [](const QString &value) { return Pairs{{u"KEY"_qs, value}}; };
    const Pairs none;

    QTest::newRow("trailing comment after a space")
        << Lines{u"KEY=value # note"_qs} << one(u"value"_qs);
    QTest::newRow("hash inside an unquoted value starts a comment")
        << Lines{u"KEY=abc#def"_qs} << one(u"abc"_qs);
    // The apostrophe after the hash keeps the plain line-comment rule from applying, yet the value
    // rule still cuts the value at the hash; the paragraph-separator row further down is where it
    // does not.
    QTest::newRow("apostrophe after the hash: the value rule removes the comment")
        << Lines{u"KEY=abc # it's"_qs} << one(u"abc"_qs);
    QTest::newRow("hash followed by a quote is no line comment")
        << Lines{u"KEY=\"a # b\" # note"_qs} << one(u"a # b"_qs);
    QTest::newRow("spaces around the equals sign") << Lines{u"KEY = value"_qs} << one(u"value"_qs);
    QTest::newRow("export with a space")
        << Lines{u"export KEY=1"_qs} << Pairs{{u"KEY"_qs, u"1"_qs}};
    // The export prefix is removed with no separator needed, so exportKEY names the key KEY.
    QTest::newRow("export glued to the key")
        << Lines{u"exportKEY=1"_qs} << Pairs{{u"KEY"_qs, u"1"_qs}};
    QTest::newRow("export after leading spaces")
        << Lines{u"   export KEY=1"_qs} << Pairs{{u"KEY"_qs, u"1"_qs}};
    QTest::newRow("export followed by a tab")
        << Lines{u"export\tKEY=1"_qs} << Pairs{{u"KEY"_qs, u"1"_qs}};
    // Stripping export leaves an empty key, and a line with an empty key gives no entry, as in the
    // =value row.
    QTest::newRow("only export is an empty key") << Lines{u"export =1"_qs} << none;
    QTest::newRow("value keeps later equals signs") << Lines{u"KEY=a=b"_qs} << one(u"a=b"_qs);
    QTest::newRow("empty key") << Lines{u"=value"_qs} << none;
    QTest::newRow("no equals sign") << Lines{u"KEY"_qs} << none;
    QTest::newRow("comment only") << Lines{u"# KEY=1"_qs} << none;
    QTest::newRow("blank line") << Lines{u"   "_qs} << none;
    QTest::newRow("first definition wins")
        << Lines{u"A=1"_qs, u"A=2"_qs} << Pairs{{u"A"_qs, u"1"_qs}};
    QTest::newRow("reference to an earlier key")
        << Lines{u"A=x"_qs, u"B=${A}y"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"xy"_qs}};
    // Expansion sees only keys from earlier lines: when B is read A is still undefined, so ${A}
    // becomes empty and B is y; entries keep input order.
    QTest::newRow("reference to a later key is empty")
        << Lines{u"B=${A}y"_qs, u"A=x"_qs} << Pairs{{u"B"_qs, u"y"_qs}, {u"A"_qs, u"x"_qs}};
    // $Ay reads the whole name Ay, which is undefined, so B ends up empty rather than xy; the next
    // row defines Ay to show the same reading.
    QTest::newRow("a name takes every word character")
        << Lines{u"A=x"_qs, u"B=$Ay"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u""_qs}};
    QTest::newRow("a name takes every word character, defined")
        << Lines{u"Ay=z"_qs, u"B=$Ay"_qs} << Pairs{{u"Ay"_qs, u"z"_qs}, {u"B"_qs, u"z"_qs}};
    QTest::newRow("single quotes do not expand")
        << Lines{u"A=x"_qs, u"B='$A'"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"$A"_qs}};
    QTest::newRow("escaped reference is literal")
        << Lines{u"A=x"_qs, u"B=\\$A"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"$A"_qs}};
    QTest::newRow("a name cannot start with a digit")
        << Lines{u"B=$1"_qs} << Pairs{{u"B"_qs, u"$1"_qs}};
    QTest::newRow("escaped double quote inside double quotes")
        << Lines{u"KEY=\"a\\\"b\""_qs} << one(u"a\"b"_qs);
    QTest::newRow("escaped apostrophe inside apostrophes")
        << Lines{u"KEY='it\\'s'"_qs} << one(u"it's"_qs);
    QTest::newRow("backslash n in double quotes is a line feed")
        << Lines{u"KEY=\"x\\ny\""_qs} << one(u"x\ny"_qs);
    QTest::newRow("backslash n in apostrophes stays")
        << Lines{u"KEY='x\\ny'"_qs} << one(u"x\\ny"_qs);
    QTest::newRow("backslash n unquoted stays") << Lines{u"KEY=x\\ny"_qs} << one(u"x\\ny"_qs);
    QTest::newRow("text after the closing quote is ignored")
        << Lines{u"KEY=\"abc\" tail"_qs} << one(u"abc"_qs);
    // Without a closing quote the value is not treated as quoted, so the opening quote stays in
    // the value.
    QTest::newRow("unclosed quote keeps the opening quote")
        << Lines{u"KEY=\"abc"_qs} << one(u"\"abc"_qs);
    // These rows imply a quoted value needs at least one character between its quotes: two quotes
    // stay as raw text, while three yield the single quote between the outer pair.
    QTest::newRow("two double quotes are no quoted value")
        << Lines{u"KEY=\"\""_qs} << one(u"\"\""_qs);
    QTest::newRow("two apostrophes are no quoted value") << Lines{u"KEY=''"_qs} << one(u"''"_qs);
    QTest::newRow("three quotes hold one quote") << Lines{u"KEY=\"\"\""_qs} << one(u"\""_qs);

    // Where the ECMAScript rules bite.
    QTest::newRow("carriage return ending a line is trimmed")
        << Lines{u"KEY=value\r"_qs} << one(u"value"_qs);
    // Under the ECMAScript rules named above, the dot does not match a line terminator, so one
    // inside the quotes keeps the quoted form from matching and the raw text, quotes included, is
    // kept.
    QTest::newRow("dot does not cross a carriage return inside quotes")
        << Lines{u"KEY=\"a\rbc\""_qs} << one(u"\"a\rbc\""_qs);
    QTest::newRow("dot does not cross a line separator inside quotes")
        << Lines{u"KEY=\"a\u2028bc\""_qs} << one(u"\"a\u2028bc\""_qs);
    QTest::newRow("a line terminator right before the closing quote is allowed")
        << Lines{u"KEY=\"a\u2029\""_qs} << one(u"a\u2029"_qs);
    QTest::newRow("a line comment runs across a paragraph separator")
        << Lines{u"KEY=a#b\u2029c"_qs} << one(u"a"_qs);
    // With an apostrophe after the hash the comment is left to the value rule, which stops at
    // U+2029, so nothing is cut; in the row above the line-comment rule runs to the end.
    QTest::newRow("a value comment stops at a paragraph separator")
        << Lines{u"KEY=a#b\u2029c'"_qs} << one(u"a#b\u2029c'"_qs);
    QTest::newRow("comment after a carriage return is removed")
        << Lines{u"KEY=a\rb#c"_qs} << one(u"a\rb"_qs);
    QTest::newRow("byte-order mark before the key is trimmed")
        << Lines{u"\uFEFFKEY=1"_qs} << one(u"1"_qs);
    QTest::newRow("non-breaking space is trimmed")
        << Lines{u"KEY=\u00A0v\u3000"_qs} << one(u"v"_qs);
    QTest::newRow("zero-width space is not white space")
        << Lines{u"KEY=\u200Bv"_qs} << one(u"\u200Bv"_qs);
    // Names take only ASCII word characters, so é ends the name A and is kept after its value.
    QTest::newRow("word characters are ASCII only")
        << Lines{u"A=x"_qs, u"B=$A\u00E9"_qs}
        << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"x\u00E9"_qs}};
    // An unclosed ${ still expands A and the brace itself is dropped, leaving x followed by the
    // hyphen.
    QTest::newRow("only an opening brace")
        << Lines{u"A=x"_qs, u"B=${A-"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"x-"_qs}};
    // One closing brace after $A goes with the name and the second stays, giving x}.
    QTest::newRow("only a closing brace")
        << Lines{u"A=x"_qs, u"B=$A}}"_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"x}"_qs}};
    QTest::newRow("brace without a name is literal")
        << Lines{u"B=${1}"_qs} << Pairs{{u"B"_qs, u"${1}"_qs}};
    QTest::newRow("a lone dollar stays") << Lines{u"B=a$"_qs} << Pairs{{u"B"_qs, u"a$"_qs}};
    QTest::newRow("expansion in double quotes")
        << Lines{u"A=x"_qs, u"B=\"<$A>\""_qs} << Pairs{{u"A"_qs, u"x"_qs}, {u"B"_qs, u"<x>"_qs}};
    // The quoted text is a, two backslashes, n, b: the first backslash stays as it is and the
    // second joins n to become a line feed, so a backslash pair is no escape.
    QTest::newRow("escaped backslash before n becomes backslash and line feed")
        << Lines{u"KEY=\"a\\\\nb\""_qs} << one(u"a\\\nb"_qs);
    // The last quote follows a backslash, so it counts as escaped, the value is never closed and
    // the raw text is kept.
    QTest::newRow("a value ending in a backslash-quote is not closed")
        << Lines{u"KEY=\"ab\\\""_qs} << one(u"\"ab\\\""_qs);
    QTest::newRow("inner spaces of a key are kept")
        << Lines{u"MY KEY=1"_qs} << Pairs{{u"MY KEY"_qs, u"1"_qs}};
    QTest::newRow("keys are case-sensitive")
        << Lines{u"key=1"_qs, u"KEY=2"_qs} << Pairs{{u"key"_qs, u"1"_qs}, {u"KEY"_qs, u"2"_qs}};
    // KEY= with nothing after it still gives an entry whose value is empty, unlike an empty key.
    QTest::newRow("an empty value is kept") << Lines{u"KEY="_qs} << one(u""_qs);
}

void TestConfigParser::parseLines()
{
    QFETCH(Lines, lines);
    QFETCH(Pairs, expected);
    QCOMPARE(pairsOf(ConfigParser::parseLines(lines)), expected);
}

void TestConfigParser::trim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each of these characters is stripped from either end, while the inner space between x and y
    // is kept.
    QTest::newRow("every listed space on both ends")
        << u"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000\uFEFFx y\t"_qs
        << u"x y"_qs;
    // U+180E is outside the trimmed set, so the text comes back unchanged.
    QTest::newRow("U+180E is not white space") << u"\u180Ex"_qs << u"\u180Ex"_qs;
    QTest::newRow("only spaces") << u"  \t "_qs << u""_qs;
}

void TestConfigParser::trim()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ConfigParser::trim(text), expected);
}

QTEST_APPLESS_MAIN(TestConfigParser)
#include "tst_config_parser.moc"
