#include "config/config_parser.h"

namespace {

bool isTrimSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The characters that "." does not match.
bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool isAsciiLetterOrUnderscore(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isWordChar(char16_t c)
{
    return isAsciiLetterOrUnderscore(c) || (c >= u'0' && c <= u'9');
}

// Index of the leftmost '#' that has no character of `stoppers` after it, or -1: what a
// pattern "#<class>*$" finds when its class excludes exactly those characters.
template <typename Stop> qsizetype trailingHash(const QString &text, Stop stops)
{
    qsizetype from = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (stops(text[i].unicode())) {
            from = i + 1;
            break;
        }
    }
    const qsizetype hash = text.indexOf(QLatin1Char('#'), from);
    return hash;
}

// The quoted form of a value: an opening quote, then at least one character, the last of
// them no backslash, then the same quote again; only the first line-terminator-free stretch
// counts. Returns the text between the quotes.
std::optional<QString> quotedInner(const QString &value, char16_t quote)
{
    for (qsizetype close = 2; close < value.size(); ++close) {
        // The lazy ".*?" before the last inner character cannot cross a line terminator.
        if (close - 2 >= 1 && isLineTerminator(value[close - 2].unicode()))
            return std::nullopt;
        if (value[close].unicode() == quote && value[close - 1].unicode() != u'\\')
            return value.mid(1, close - 1);
    }
    return std::nullopt;
}

} // namespace

QString ConfigParser::trim(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimSpace(text[start].unicode()))
        ++start;
    while (end > start && isTrimSpace(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start);
}

ConfigEntries ConfigParser::parseLines(const QStringList &lines)
{
    ConfigEntries result;
    for (const QString &line : lines) {
        // The first definition of a key wins; later ones are dropped.
        if (auto entry = parseLine(line, result))
            result.insert(entry->first, entry->second);
    }
    return result;
}

std::optional<ConfigEntries::Entry> ConfigParser::parseLine(const QString &line,
                                                            const ConfigEntries &earlier)
{
    // A '#' with a quote character after it may sit inside a quoted value, so it starts no
    // line comment.
    QString text = line;
    const qsizetype comment =
        trailingHash(text, [](char16_t c) { return c == u'\'' || c == u'"'; });
    if (comment >= 0)
        text.truncate(comment);
    text = trim(text);

    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (text.isEmpty() || equals < 0)
        return std::nullopt;

    QString key = text.left(equals);
    QString value = text.mid(equals + 1);

    // A leading "export" goes, spaces before it and at most one after it included; it
    // needs no space after it, so "exportKEY" becomes "KEY".
    qsizetype spaces = 0;
    while (spaces < key.size() && key[spaces] == QLatin1Char(' '))
        ++spaces;
    if (QStringView(key).mid(spaces).startsWith(QLatin1String("export"))) {
        qsizetype cut = spaces + 6;
        if (cut < key.size() && key[cut] == QLatin1Char(' '))
            ++cut;
        key.remove(0, cut);
    }
    key = trim(key);
    if (key.isEmpty())
        return std::nullopt;

    value = trim(value);

    std::optional<QString> inner;
    char16_t quote = 0;
    if (!value.isEmpty() && (value[0] == QLatin1Char('\'') || value[0] == QLatin1Char('"'))) {
        quote = value[0].unicode();
        inner = quotedInner(value, quote);
    }

    if (inner && quote == u'\'') {
        inner->replace(QLatin1String("\\'"), QLatin1String("'"));
        return ConfigEntries::Entry{key, *inner};
    }

    QString result;
    if (inner) {
        result = *inner;
        result.replace(QLatin1String("\\\""), QLatin1String("\""));
        result.replace(QLatin1String("\\n"), QLatin1String("\n"));
    } else {
        result = value;
        // A comment ends an unquoted value, unless a line terminator stands after its '#'.
        const qsizetype hash = trailingHash(result, isLineTerminator);
        if (hash >= 0)
            result.truncate(hash);
        result = trim(result);
    }
    result = expandVariables(result, earlier);
    result.replace(QLatin1String("\\$"), QLatin1String("$"));
    return ConfigEntries::Entry{key, result};
}

QString ConfigParser::expandVariables(const QString &text, const ConfigEntries &earlier)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // A reference: an optional backslash, "$", an optional "{", a name, an optional "}".
        qsizetype p = i;
        const bool escaped =
            text[p] == QLatin1Char('\\') && p + 1 < n && text[p + 1] == QLatin1Char('$');
        if (escaped)
            ++p;
        if (text[p] != QLatin1Char('$')) {
            out += text[i];
            ++i;
            continue;
        }
        ++p;
        if (p < n && text[p] == QLatin1Char('{') && p + 1 < n &&
            isAsciiLetterOrUnderscore(text[p + 1].unicode()))
            ++p;
        if (p >= n || !isAsciiLetterOrUnderscore(text[p].unicode())) {
            // No reference starts here; the character stays and the scan moves on by one.
            out += text[i];
            ++i;
            continue;
        }
        const qsizetype nameStart = p;
        while (p < n && isWordChar(text[p].unicode()))
            ++p;
        const QString name = text.mid(nameStart, p - nameStart);
        if (p < n && text[p] == QLatin1Char('}'))
            ++p;

        if (escaped)
            out += QStringView(text).mid(i, p - i);
        else
            out += earlier.value(name).value_or(QString());
        i = p;
    }
    return out;
}
