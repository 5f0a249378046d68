// The floor of the sound-delay benchmark: our client and one QMediaPlayer whose source is set
// and loaded before any notification comes, so a notification only calls stop() and play().
// What it measures is the socket, the event loop and the start of the audio pipeline.
//
// bench_sound_floor URL TOKEN SOUND_FILE

#include "bench_support.h"
#include "services/socket_service.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QUrl>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        bench::fail("usage: bench_sound_floor URL TOKEN SOUND_FILE");
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString token = QString::fromLocal8Bit(argv[2]);

    // The same media backend as the app's audio service.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[3])));
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &app,
                     [](QMediaPlayer::Error, const QString &message) {
                         bench::fail(message.toLocal8Bit().constData());
                     });

    // Stopped at its end, the player waits at the start of its loaded source for the next
    // play(). (With Qt 6.4's GStreamer back end, the first play() after loading can stay
    // silent until the next command; the driver reports the first notification apart.)
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &app,
                     [&](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia)
                             player.stop();
                     });

    // Connects only once the source is loaded, so the driver's first notification finds it
    // ready.
    std::unique_ptr<SocketService> service;
    QObject::connect(
        &player, &QMediaPlayer::mediaStatusChanged, &app, [&](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::LoadedMedia || service)
                return;
            service = std::make_unique<SocketService>(url, token);
            service->on(QStringLiteral("playNotification"), [&](const sio::HandlerArgument &) {
                player.stop();
                player.play();
            });
        });
    return app.exec();
}
