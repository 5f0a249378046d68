/*
 * Passes title and size requests to a QWidget by posting each change to its event loop, with
 * double coordinates rounded to whole pixels.
 */
#include "platform/window_geometry.h"

#include "platform/async.h"

#include <cmath>

namespace platform {
namespace {

// The window's units are logical pixels; a fraction rounds to the nearest one.
int px(double value)
{
    // lround rounds halves away from zero: 99.5 gives 100, -0.5 gives -1.
    return static_cast<int>(std::lround(value));
}

} // namespace

WindowGeometry::WindowGeometry(QWidget *window) : m_window(window) {}

void WindowGeometry::setTitle(const QString &title)
{
    // Values are captured by copy because the lambda runs after this call has returned.
    post(m_window, [w = m_window, title] { w->setWindowTitle(title); });
}

void WindowGeometry::setMinimumSize(double width, double height)
{
    post(m_window, [w = m_window, width, height] { w->setMinimumSize(px(width), px(height)); });
}

void WindowGeometry::setMaximumSize(double width, double height)
{
    post(m_window, [w = m_window, width, height] { w->setMaximumSize(px(width), px(height)); });
}

void WindowGeometry::setFrame(double left, double top, double width, double height)
{
    post(m_window, [w = m_window, left, top, width, height] {
        w->setGeometry(px(left), px(top), px(width), px(height));
    });
}

} // namespace platform
