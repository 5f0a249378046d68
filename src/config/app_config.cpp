/*
 * Loads the packaged ".env" into the process-wide store, and entries() refuses reads until a load
 * has succeeded.
 */
#include "config/app_config.h"

#include "config/config_errors.h"
#include "config/config_parser.h"
#include "platform/asset_bundle.h"

AppConfig &AppConfig::instance()
{
    static AppConfig config;
    return config;
}

void AppConfig::load()
{
    load(platform::AssetBundle::app());
}

void AppConfig::load(const platform::AssetBundle &bundle)
{
    // Cleared first, so a load that throws leaves the entries empty; m_loaded keeps its earlier
    // value.
    m_entries.clear();
    QString text;
    try {
        text = bundle.loadString(QStringLiteral(".env"));
    } catch (const platform::AssetNotFoundError &) {
        throw ConfigFileMissingError();
    }
    if (text.isEmpty())
        throw ConfigFileEmptyError();

    // Only a line feed ends a line; a carriage return stays and is trimmed away later.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // parseLines has already dropped repeated keys, so every returned entry lands here in file
    // order.
    for (const auto &[key, value] : ConfigParser::parseLines(lines))
        m_entries.insert(key, value);
    m_loaded = true;
}

const ConfigEntries &AppConfig::entries() const
{
    if (!m_loaded)
        throw ConfigNotLoadedError();
    return m_entries;
}
