#include "platform/async.h"

#include "platform/guard.h"

#include <QMetaObject>

namespace platform {

void post(QObject *context, std::function<void()> step)
{
    // A queued call to a destroyed context is dropped by Qt.
    QMetaObject::invokeMethod(
        context, [step = std::move(step)] { guarded(step); }, Qt::QueuedConnection);
}

} // namespace platform
