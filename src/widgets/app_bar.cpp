/*
 * Builds the top bar as a row of title, stretch and then any actions, so actions added later line
 * up on the right. Icon buttons share one look through makeIconButton, which only makes the button
 * and leaves placing it to the caller.
 */
#include "widgets/app_bar.h"

#include "platform/guard.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(56);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 0, 8, 0);
    m_layout->setSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_layout->addWidget(m_title);
    m_layout->addStretch(1);
}

QToolButton *AppBar::makeIconButton(const QIcon &icon, const QString &objectName,
                                    const QString &label)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

QToolButton *AppBar::addIconButton(const QIcon &icon, const QString &objectName,
                                   const QString &label)
{
    QToolButton *button = makeIconButton(icon, objectName, label);
    m_layout->addWidget(button);
    return button;
}

QToolButton *AppBar::addBackArrow()
{
    QToolButton *back = makeIconButton(icons::backArrow(Qt::white), QStringLiteral("backButton"),
                                       QStringLiteral("Zurück"));
    // With an arrow on the left, the left margin shrinks from 16 to 4 so the arrow sits near the
    // edge.
    m_layout->setContentsMargins(4, 0, 8, 0);
    m_layout->insertWidget(0, back);
    connect(back, &QToolButton::clicked, this, platform::guard([this] {
                // Pops the navigator that holds this bar; outside a navigator the press does
                // nothing.
                if (auto *navigator = Navigator::of(this))
                    navigator->pop();
            }));
    return back;
}

void AppBar::addAction(QWidget *action)
{
    // Reparented to the bar, so the bar owns the widget from then on.
    action->setParent(this);
    m_layout->addWidget(action);
}

QString AppBar::title() const
{
    return m_title->text();
}
