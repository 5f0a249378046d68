#pragma once
// Platform services that the host registers before the app's own start-up runs.

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace platform {

struct Registration {
    const char *name;
    std::function<void()> run;
};

// Runs each registration in its own guard. One that throws prints a console line that
// names it and the error; the next one still runs.
void registerServices(const std::vector<Registration> &registrations);

// The app's three: the application-folder lookup, the preference store, the URL launcher.
void registerPlatformServices();

// What the registrations provide. Each throws ServiceNotRegisteredError when its
// registration did not run or failed.
class ServiceNotRegisteredError : public std::runtime_error {
public:
    explicit ServiceNotRegisteredError(const char *service);
};

struct PlatformServices {
    // The per-user folder for settings, such as $XDG_CONFIG_HOME.
    std::function<QString()> userConfigFolder;
    // Whether the preference store may be used in this process.
    bool preferenceStore = false;
    std::function<bool(const QUrl &)> openUrl;

    static PlatformServices &instance();
};

} // namespace platform
