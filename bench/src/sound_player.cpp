// The app's sound path without its screens: our client, and on every "playNotification" the
// notification sound through the app's own AudioPlayer and sound::playNotificationSound, at
// the stored volume, as the home screen is to play it. Linked with the sound probe, and it
// stamps the steps that the probe cannot see: the event's arrival and the player's "started".
//
// bench_sound_player URL TOKEN BUNDLE_FOLDER

#include "bench_support.h"
#include "platform/asset_bundle.h"
#include "platform/audio/audio_player.h"
#include "platform/services.h"
#include "services/socket_service.h"
#include "sound/notification_sound.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void stamp(const char *what)
{
    std::printf("SOUND_PROBE %s 0 %lld\n", what, static_cast<long long>(bench::monotonicNanos()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // As the app's main() does: the preference store that the volume comes from.
    platform::registerPlatformServices();
    QCoreApplication app(argc, argv);
    if (argc != 4)
        bench::fail("usage: bench_sound_player URL TOKEN BUNDLE_FOLDER");
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString token = QString::fromLocal8Bit(argv[2]);

    platform::AudioPlayer player(platform::AudioService::system(), platform::Clock::system(),
                                 platform::AssetBundle(QString::fromLocal8Bit(argv[3])));
    SocketService service(url, token);
    service.on(QStringLiteral("playNotification"), [&](const sio::HandlerArgument &) {
        stamp("received");
        sound::playNotificationSound(player, [] { stamp("started"); });
    });
    const int status = app.exec();
    player.dispose();
    return status;
}
