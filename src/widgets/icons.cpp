/*
 * Draws the app's icons with QPainter as vector shapes in a given colour. Each icon goes through
 * one shared helper, which renders it into a transparent icon at two pixel densities.
 */
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <numbers>

namespace icons {
namespace {

// Draws on a 24×24 grid, rendered at 1× and 2× so the icon stays sharp on dense screens.
QIcon draw(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(24 * scale, 24 * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets every shape use 24-unit coordinates at both sizes. The device
        // pixel ratio then tells Qt that the 48-pixel image covers the same 24 logical pixels.
        painter.scale(scale, scale);
        paint(painter);
        // The painter must finish before the pixmap is handed to the icon.
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon gear(const QColor &color)
{
    return draw([color](QPainter &p) {
        QPainterPath path;
        const QPointF c(12, 12);
        const int teeth = 8;
        // Sixteen segments of π/8 each alternate between tooth radius 10 and gap radius 7.6, which
        // gives eight teeth. Segment i runs from (i−0.5)·π/8 to (i+0.5)·π/8, so the lineTo p0 is a
        // radial step from the previous segment's radius.
        for (int i = 0; i < teeth * 2; ++i) {
            const double a0 = (i - 0.5) * std::numbers::pi / teeth;
            const double a1 = (i + 0.5) * std::numbers::pi / teeth;
            const double r = i % 2 == 0 ? 10.0 : 7.6;
            const QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
            const QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
            if (i == 0)
                path.moveTo(p0);
            else
                path.lineTo(p0);
            path.lineTo(p1);
        }
        path.closeSubpath();
        path.addEllipse(c, 3.4, 3.4);
        // Odd-even filling turns the inner circle of radius 3.4 into a hole.
        path.setFillRule(Qt::OddEvenFill);
        p.fillPath(path, color);
    });
}

QIcon bell(const QColor &color)
{
    return draw([color](QPainter &p) {
        QPainterPath path;
        path.moveTo(5, 17);
        path.lineTo(6.5, 15);
        path.lineTo(6.5, 10.5);
        path.cubicTo(6.5, 7, 8.8, 4.6, 12, 4.6);
        path.cubicTo(15.2, 4.6, 17.5, 7, 17.5, 10.5);
        path.lineTo(17.5, 15);
        path.lineTo(19, 17);
        path.closeSubpath();
        p.fillPath(path, color);
        p.setBrush(color);
        // With no pen, the dot below the body and the dot above it are filled without an outline.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 19.2), 2.0, 2.0);
        p.drawEllipse(QPointF(12, 3.8), 1.3, 1.3);
    });
}

QIcon playCircleFilled(const QColor &color)
{
    return draw([color](QPainter &p) {
        QPainterPath path;
        path.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath triangle;
        triangle.moveTo(9.8, 7.6);
        triangle.lineTo(16.4, 12);
        triangle.lineTo(9.8, 16.4);
        triangle.closeSubpath();
        // Subtracting the triangle leaves it transparent, so the play mark shows whatever lies
        // behind the icon.
        p.fillPath(path.subtracted(triangle), color);
    });
}

QIcon backArrow(const QColor &color)
{
    return draw([color](QPainter &p) {
        QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawLine(QPointF(5, 12), QPointF(19.5, 12));
        p.drawPolyline(QList<QPointF>{{11.5, 5.5}, {5, 12}, {11.5, 18.5}});
    });
}

} // namespace icons
