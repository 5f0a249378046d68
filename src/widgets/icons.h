#pragma once
// The app's icons, drawn by its own code so they look the same on every desktop.

#include <QColor>
#include <QIcon>

namespace icons {

QIcon gear(const QColor &color);
QIcon bell(const QColor &color);
QIcon playCircleFilled(const QColor &color);
QIcon backArrow(const QColor &color);

} // namespace icons
