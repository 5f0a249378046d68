#include "screens/settings_screen.h"

#include "widgets/app_bar.h"

#include <QVBoxLayout>

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *appBar = new AppBar(QStringLiteral("Einstellungen"), this);
    appBar->addBackArrow();
    column->addWidget(appBar);
    column->addStretch(1);
}
