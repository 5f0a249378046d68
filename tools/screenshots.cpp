// Renders each screen state offscreen to PNG, for the README: the list, a running
// countdown, a stalled countdown and the settings screen.
//   quenmoor-screenshots <output folder>

#include "fake_audio_service.h"
#include "fake_backend.h"
#include "mock_clock.h"
#include "screens/home_screen.h"
#include "screens/settings_screen.h"
#include "services/socket_service.h"
#include "temp_env.h"
#include "widgets/app_style.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

using Json = nlohmann::ordered_json;

namespace {

// Spins the event queue five times, so events posted while handling earlier ones also get
// delivered before a grab.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        // processEvents called outside a running event loop leaves deleteLater objects alive, so
        // they are flushed explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Settles pending events, renders the window to a pixmap, writes it and reports the outcome on
// stdout.
bool save(QWidget &window, const QString &path)
{
    settle();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, so rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyAppStyle(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    TempHome home;

    FakeBackend backend;
    MockClock clock;
    FakeAudioService audio;
    SocketService service(backend.url(), QStringLiteral("screenshots"));
    Navigator window;
    // A fixed 360x640 size gives every image the same dimensions.
    window.setFixedSize(360, 640);
    window.push(new HomeScreen({&service, &clock, &audio}));
    window.show();
    // Exits with 1, before writing anything, if the fake backend never sees the service connect.
    if (!backend.waitForClient())
        return 1;

    bool ok = save(window, out + QStringLiteral("/list.png"));

    backend.push("eventStarted", Json{{"id", "sammel"},
                                      {"name", "Sammel"},
                                      {"duration", 720},
                                      {"startTime", clock.nowMillis()}});
    // Waits so the pushed message can travel over the socket and be handled before the grab.
    QTest::qWait(200);
    clock.advance(std::chrono::seconds(1));
    // save comes first in the expression, so every screenshot is still attempted after an earlier
    // failure.
    ok = save(window, out + QStringLiteral("/counting.png")) && ok;

    backend.push("timerAborted", Json::object());
    backend.push("timerAdjusted", Json{{"id", "sammel"},
                                       {"name", "Sammel"},
                                       {"duration", 780},
                                       {"startTime", clock.nowMillis()}});
    QTest::qWait(200);
    ok = save(window, out + QStringLiteral("/stalled.png")) && ok;

    // Pushed on top of the home screen, so the grab shows the settings screen.
    window.push(new SettingsScreen({&audio}));
    QTest::qWait(300);
    ok = save(window, out + QStringLiteral("/settings.png")) && ok;

    service.dispose();
    return ok ? 0 : 1;
}
