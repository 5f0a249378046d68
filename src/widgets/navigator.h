#pragma once
// The navigation stack of the application root: screens are pushed on top and popped off.
// A popped screen is destroyed, and its state with it.

#include <QStackedWidget>

class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    void push(QWidget *screen);
    // Pops the top screen unless it is the last one.
    void pop();

    // The navigator that holds a widget, or nullptr.
    static Navigator *of(const QWidget *widget);
};
