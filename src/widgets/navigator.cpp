#include "widgets/navigator.h"

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent) {}

void Navigator::push(QWidget *screen)
{
    addWidget(screen);
    setCurrentWidget(screen);
}

void Navigator::pop()
{
    if (count() <= 1)
        return;
    QWidget *top = widget(count() - 1);
    removeWidget(top);
    setCurrentIndex(count() - 1);
    // Later: the pop may come from a handler of a button inside the popped screen.
    top->deleteLater();
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QObject *p = widget ? widget->parent() : nullptr; p; p = p->parent())
        if (auto *navigator = qobject_cast<Navigator *>(p))
            return navigator;
    return nullptr;
}
