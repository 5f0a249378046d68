#pragma once
// The bar at the top of a screen: an optional back arrow, the title, and actions on the right.

#include <QWidget>

class QHBoxLayout;
class QIcon;
class QLabel;
class QToolButton;

class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    // Adds the back arrow on the left; it pops the screen that holds the bar.
    QToolButton *addBackArrow();
    void addAction(QWidget *action);
    // An icon button among the actions; label is its tooltip and accessible name.
    QToolButton *addIconButton(const QIcon &icon, const QString &objectName, const QString &label);
    QString title() const;

private:
    QToolButton *makeIconButton(const QIcon &icon, const QString &objectName, const QString &label);

    QHBoxLayout *m_layout;
    QLabel *m_title;
};
