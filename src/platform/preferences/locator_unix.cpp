// The preference file on Linux and other Unix systems: $XDG_CONFIG_HOME/quenmoor-app/, or
// ~/.config/quenmoor-app/ without it, as the host's folder lookup says.

#include "platform/preferences/locator.h"
#include "platform/preferences/preference_errors.h"
#include "platform/services.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

std::optional<std::u16string> locatePreferenceFile()
{
    const auto &services = PlatformServices::instance();
    if (!services.userConfigFolder)
        throw ServiceNotRegisteredError("application folder lookup");
    const QString base = services.userConfigFolder();
    if (base.isEmpty())
        return std::nullopt;
    const QString folder = base + QStringLiteral("/quenmoor-app");
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw PreferenceFileError("cannot create the folder " + folder.toStdString());
    return (folder + QLatin1Char('/') + QString::fromUtf16(preferenceFileName)).toStdU16String();
}

} // namespace platform
