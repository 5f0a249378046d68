#pragma once
// Requests to the host window: title, minimum and maximum size, frame. Each request is
// handed over and applied on a later pass of the event loop; nobody waits for it.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

class WindowGeometry {
public:
    explicit WindowGeometry(QWidget *window);

    void setTitle(const QString &title);
    void setMinimumSize(double width, double height);
    void setMaximumSize(double width, double height);
    void setFrame(double left, double top, double width, double height);

private:
    QPointer<QWidget> m_window;
};

} // namespace platform
