// Linked into bench_sound_player, and it needs nothing from it: it finds the QMediaPlayer of
// the app's audio service when it is made and writes a time-stamped line to standard output
// for every step a notification takes through it (source set, media status, playback state),
// so the driver can tell source preparation from pipeline start.
//
// Lines: "SOUND_PROBE <what> <value> <CLOCK_MONOTONIC ns>".

#include "bench_support.h"

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <cstdio>

// Qt's hook table for tools that watch objects (qhooks_p.h, a private header that this build
// does not have): slot 3 is called from every QObject constructor. Declared here by hand.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int addQObjectHook = 3;
using AddQObjectCallback = void (*)(QObject *);
AddQObjectCallback previousHook = nullptr;

void line(const char *what, long long value)
{
    std::printf("SOUND_PROBE %s %lld %lld\n", what, value,
                static_cast<long long>(bench::monotonicNanos()));
    std::fflush(stdout);
}

void watch(QMediaPlayer *player)
{
    line("player", 0);
    QObject::connect(player, &QMediaPlayer::sourceChanged, player,
                     [](const QUrl &source) { line("source", source.isEmpty() ? 0 : 1); });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                     [](QMediaPlayer::MediaStatus status) { line("status", status); });
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, player,
                     [](QMediaPlayer::PlaybackState state) { line("state", state); });
}

void objectAdded(QObject *object)
{
    if (previousHook)
        previousHook(object);
    auto *app = QCoreApplication::instance();
    // The object is still being made: look at what it is once its constructor is over.
    if (!app || QThread::currentThread() != app->thread())
        return;
    QMetaObject::invokeMethod(
        app,
        [pointer = QPointer<QObject>(object)] {
            if (auto *player = qobject_cast<QMediaPlayer *>(pointer.data()))
                watch(player);
        },
        Qt::QueuedConnection);
}

void installProbe()
{
    previousHook = reinterpret_cast<AddQObjectCallback>(qtHookData[addQObjectHook]);
    qtHookData[addQObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
