#pragma once
// The process-wide configuration, loaded once at start-up from the packaged ".env".

#include "config/config_entries.h"

namespace platform {
class AssetBundle;
}

class AppConfig {
public:
    // The one store of the process.
    static AppConfig &instance();

    AppConfig() = default;
    AppConfig(const AppConfig &) = delete;
    AppConfig &operator=(const AppConfig &) = delete;

    // Reads and parses ".env" from the bundle. Throws ConfigFileMissingError,
    // ConfigFileEmptyError, or the bundle's own read error; entries stay empty then.
    void load(const platform::AssetBundle &bundle);
    void load();

    bool loaded() const { return m_loaded; }
    // Throws ConfigNotLoadedError before a successful load.
    const ConfigEntries &entries() const;

private:
    bool m_loaded = false;
    ConfigEntries m_entries;
};
