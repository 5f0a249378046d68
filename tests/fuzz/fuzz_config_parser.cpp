// Feeds arbitrary bytes to the ".env" parser, as a file would arrive.

#include "config/config_parser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const ConfigEntries entries = ConfigParser::parseLines(text.split(QLatin1Char('\n')));
    for (const auto &[key, value] : entries) {
        // A key never comes out empty or with white space around it.
        if (key.isEmpty() || ConfigParser::trim(key) != key)
            __builtin_trap();
    }
    ConfigParser::expandVariables(text, entries);
    return 0;
}
