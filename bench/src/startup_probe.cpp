// Linked into the app's own main.cpp for the start-up benchmark, and nothing else changes:
// when QApplication comes up, an application-wide event filter waits for the first paint of
// the home screen. Once that paint pass (and the window's flush with it) is over, the probe
// reports the time and the memory and ends the app.

#include "bench_support.h"
#include "screens/home_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Set while the executable's own static objects are made: after the dynamic loader has
// mapped and initialised every shared library, before main().
const std::int64_t staticInitAt = bench::monotonicNanos();

class FirstFrameProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && showsHomeScreen(watched)) {
            m_seen = true;
            // Queued: the paint event is still on its way to the widget, and the frame is
            // only complete when the whole paint pass has returned to the loop.
            QMetaObject::invokeMethod(
                this,
                [] {
                    bench::printFirstFrame(staticInitAt);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    static bool showsHomeScreen(QObject *object)
    {
        for (QObject *o = object; o; o = o->parent())
            if (qobject_cast<HomeScreen *>(o))
                return true;
        return false;
    }

    bool m_seen = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(
        new FirstFrameProbe(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
