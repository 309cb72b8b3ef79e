#include "app/ui/components/power_button.h"

#include "app/i18n/i18n.h"
#include "app/ui/widgets/ambient_motion.h"

#include <QConicalGradient>
#include <QEasingCurve>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace korvane {

namespace {

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace

PowerButtonLook PowerButtonRules::look(int status) const {
    const bool known = status >= 0 && status <= static_cast<int>(ConnectionStatus::error);
    return powerButtonLook(known ? static_cast<ConnectionStatus>(status) : ConnectionStatus::disconnected);
}

PowerButtonLook powerButtonLook(ConnectionStatus status) {
    const QColor blue(0x2B7FFF);
    const QColor accent(0x5BA3FF);
    switch (status) {
    case ConnectionStatus::disconnected:
        return {blue, korvane::tr("Connect"), accent, false, false};
    case ConnectionStatus::connecting:
        return {blue, korvane::tr("Disconnect"), withAlpha(accent, 0.6), false, true};
    case ConnectionStatus::connected:
        return {QColor(0x3DBA78), korvane::tr("Disconnect"), QColor(0x62D399), true, false};
    case ConnectionStatus::error:
        return {QColor(0xEF4444), korvane::tr("Connect"), accent, false, false};
    }
    return {};
}

CoreGradient coreGradient(const QColor& color, bool connected) {
    if (connected) {
        return {withAlpha(color, 0.32), withAlpha(color, 0.08)};
    }
    return {withAlpha(color, 0.24), QColor::fromRgba(0xE6131927)};
}

qreal ringsPhase(qreal elapsedSeconds, qreal connectedAt) {
    return std::fmod((elapsedSeconds - connectedAt) / 2.4, 1.0);
}

qreal emphasised(qreal t) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(t);
}

qreal glowBreath(qreal elapsedSeconds) {
    constexpr qreal steps = 20;
    return std::round(breathe(elapsedSeconds, 2.6) * steps) / steps;
}

// ---------------------------------------------------------------- rings

void PowerRings::paint(QPainter* painter) {
    if (t_ < 0 || std::isnan(t_)) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    for (const qreal offset : {0.0, 0.5}) {
        qreal c = std::fmod(offset + t_, 1.0);
        if (c != 0 && c != 1) {
            c = emphasised(c);
        }
        const qreal r = (0.9 + 0.65 * c) * radius_;
        QPen pen(withAlpha(color_, (1 - c) * 0.55), 1.2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(centre, r, r);
    }
}

// ---------------------------------------------------------------- orbit

void PowerOrbit::paint(QPainter* painter) {
    const QRectF square = boundingRect().adjusted(5, 5, -5, -5);
    if (square.isEmpty()) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // Angles on screen, clockwise from three o'clock, in degrees.
    const qreal theta = std::fmod(t_, 1.0) * 360.0 - 90.0;
    const qreal sweep = 162.0;
    // Qt's conical gradient and arcs turn counter-clockwise; mirrored about
    // the horizontal axis through the centre, their angles read clockwise.
    painter->translate(square.center());
    painter->scale(1, -1);
    QConicalGradient gradient(QPointF(0, 0), theta);
    gradient.setColorAt(0, withAlpha(color_, 0));
    gradient.setColorAt(0.45, color_);
    gradient.setColorAt(0.4501, withAlpha(color_, 0));
    gradient.setColorAt(1, withAlpha(color_, 0));
    QPen pen(QBrush(gradient), 3, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF local(-square.width() / 2, -square.height() / 2, square.width(), square.height());
    painter->drawArc(local, static_cast<int>(std::lround(theta * 16)), static_cast<int>(std::lround(sweep * 16)));
}

// ---------------------------------------------------------------- core

void PowerCore::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal size = std::min(width(), height());
    const QPointF centre(width() / 2, height() / 2);
    const qreal r = size / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0x131927));
    painter->drawEllipse(centre, r, r);

    const CoreGradient colours = coreGradient(color_, connected_);
    QRadialGradient gradient(centre - QPointF(0, 0.3 * r), 0.75 * size);
    gradient.setColorAt(0, colours.from);
    gradient.setColorAt(1, colours.to);
    painter->setBrush(gradient);
    painter->drawEllipse(centre, r, r);

    // The rim is drawn inside the circle, as a border of the core's box.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(color_, connected_ ? 0.5 : 0.32), 1.2));
    painter->drawEllipse(centre, r - 0.6, r - 0.6);
}

} // namespace korvane
