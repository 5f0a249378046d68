#include "platform/first_frame.h"

#include "platform/async.h"

#include <QPointer>
#include <QTimer>

#include <vector>

namespace platform {
namespace {

struct Gate {
    bool armed = false;
    bool open = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

// A window that is never exposed (minimised at start, say) must not hold the work back for
// ever.
constexpr int latestMs = 3000;

} // namespace

void armFirstFrame()
{
    Gate &g = gate();
    if (g.armed)
        return;
    g.armed = true;
    QTimer::singleShot(latestMs, [] { firstFramePresented(); });
}

void firstFramePresented()
{
    Gate &g = gate();
    if (g.open)
        return;
    g.open = true;
    for (auto &[context, step] : std::exchange(g.waiting, {}))
        if (context)
            post(context, std::move(step));
}

void runAfterFirstFrame(QObject *context, std::function<void()> step)
{
    Gate &g = gate();
    if (!g.armed || g.open)
        post(context, std::move(step));
    else
        g.waiting.emplace_back(context, std::move(step));
}

} // namespace platform
