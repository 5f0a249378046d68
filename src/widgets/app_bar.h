#pragma once
// The bar at the top of a screen: an optional back arrow, the title, and actions on the right.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    // Adds the back arrow on the left; it pops the screen that holds the bar.
    QToolButton *addBackArrow();
    void addAction(QWidget *action);
    QString title() const;

private:
    QHBoxLayout *m_layout;
    QLabel *m_title;
};
