// The floor of start-up: a bare fixed-size 360x640 Qt Widgets window that reports its first
// painted frame and quits.

#include "bench_support.h"

#include <QApplication>
#include <QWidget>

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
    window.show();
    return app.exec();
}
