#pragma once
// The ".env" format: KEY=value lines with comments, an optional "export", quoted values
// and $NAME references to keys defined on earlier lines.

#include "config/config_entries.h"

#include <QStringList>

#include <optional>

class ConfigParser {
public:
    static ConfigEntries parseLines(const QStringList &lines);
    static std::optional<ConfigEntries::Entry> parseLine(const QString &line,
                                                         const ConfigEntries &earlier);
    static QString expandVariables(const QString &text, const ConfigEntries &earlier);

    // Removes leading and trailing white space, byte-order marks included.
    static QString trim(const QString &text);
};
