// Plays the notification once through the real audio service, at the volume stored in the
// preference file of $XDG_CONFIG_HOME, and exits once the sound has played to its end.
// Usage: notification_player <folder that holds assets/>

#include "platform/asset_bundle.h"
#include "platform/audio/audio_player.h"
#include "platform/services.h"
#include "sound/notification_sound.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    platform::registerPlatformServices();
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: notification_player <bundle folder>\n", stderr);
        return 2;
    }
    platform::AudioPlayer player(platform::AudioService::system(), platform::Clock::system(),
                                 platform::AssetBundle(QString::fromLocal8Bit(argv[1])));
    bool started = false;
    sound::playNotificationSound(player, [&] {
        started = true;
        std::fputs("started\n", stdout);
        std::fflush(stdout);
    });

    // The player forgets its source when the sound has played to its end.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (started && player.source().isEmpty()) {
            std::fputs("ended\n", stdout);
            QCoreApplication::exit(0);
        }
    });
    poll.start(20);
    QTimer::singleShot(15000, &app, [] {
        std::fputs("notification_player: the sound did not start and end within 15 s\n", stderr);
        QCoreApplication::exit(1);
    });
    const int status = app.exec();
    player.dispose();
    return status;
}
