// Helper of tst_preference_crash: writes the volume through the preference store over and
// over, each write after the one before has answered, until it is killed. Says "writing" once
// the first write has reached the file.

#include "platform/services.h"
#include "sound/volume_preference.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <functional>

int main(int argc, char **argv)
{
    platform::registerPlatformServices();
    QCoreApplication app(argc, argv);
    QObject context;
    int step = 0;
    std::function<void(bool)> next = [&](bool ok) {
        if (!ok)
            QCoreApplication::exit(1);
        if (step == 1) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
        const double volume = (step++ % 11) / 10.0;
        sound::saveNotificationVolume(volume, &context, next);
    };
    next(true);
    return app.exec();
}
