/*
 * Holds the process-wide PlatformServices table and fills it. registerPlatformServices gives
 * registerServices three named registrations, each setting one field; a registration that throws
 * is reported on standard output while the rest still run.
 */
#include "platform/services.h"

#include "platform/guard.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace platform {

ServiceNotRegisteredError::ServiceNotRegisteredError(const char *service)
    : std::runtime_error(std::string(service) + " is not registered")
{
}

PlatformServices &PlatformServices::instance()
{
    // A function-local static, made on first use and shared by every caller.
    static PlatformServices services;
    return services;
}

void registerServices(const std::vector<Registration> &registrations)
{
    for (const Registration &registration : registrations) {
        try {
            registration.run();
        } catch (...) {
            const std::string line = std::string("Failed to register ") + registration.name + ": " +
                                     describeError(std::current_exception()) +
                                     ". The app may not function as expected.\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

void registerPlatformServices()
{
    auto &services = PlatformServices::instance();
    registerServices({
        {"application folder lookup",
         [&] {
             services.userConfigFolder = [] {
                 // Read on each call, not at registration; an unset or empty XDG_CONFIG_HOME falls
                 // back to ~/.config.
                 const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
                 if (!home.isEmpty())
                     return home;
                 return QDir::homePath() + QStringLiteral("/.config");
             };
         }},
        {"preference store", [&] { services.preferenceStore = true; }},
        {"URL launcher",
         [&] {
             services.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
         }},
    });
}

} // namespace platform
