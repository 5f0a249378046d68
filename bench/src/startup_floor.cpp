// The floor of start-up: a bare fixed-size 360x640 Qt Widgets window that reports its first
// painted frame and quits. Two optional parts show where an app's start-up goes beyond it:
// "label" puts one line of text in the window (the font database comes up for it), and
// "websocket" makes a QWebSocket before the window shows, as a screen that connects from
// its constructor does.
//
// bench_startup_floor               the floor, linked with Qt Widgets alone
// bench_startup_reference [label] [websocket]
//                                   the same window, linked with Qt WebSockets too

#include "bench_support.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#if BENCH_STARTUP_REFERENCE
#include <QWebSocket>
#endif

#include <memory>
#include <string_view>

namespace {

// Set while the executable's own static objects are made: after the dynamic loader has
// mapped and initialised every shared library, before main().
const std::int64_t staticInitAt = bench::monotonicNanos();

class FloorWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (m_seen)
            return;
        m_seen = true;
        // After the paint pass, as the app's probe does.
        QMetaObject::invokeMethod(
            this,
            [] {
                bench::printFirstFrame(staticInitAt);
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FloorWindow window;
    window.setFixedSize(360, 640);
#if BENCH_STARTUP_REFERENCE
    bool label = false;
    bool websocket = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "label")
            label = true;
        else if (arg == "websocket")
            websocket = true;
        else
            bench::fail("usage: bench_startup_reference [label] [websocket]");
    }
    if (label) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Quenmoor 12:00"), &window));
    }
    std::unique_ptr<QWebSocket> socket;
    if (websocket)
        socket = std::make_unique<QWebSocket>();
#endif
    window.show();
    return app.exec();
}
