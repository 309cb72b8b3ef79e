#pragma once
// The power button's rules and painted layers: the per-status look, the
// expanding rings of a connection and the comet that orbits while connecting.
// The layers take their phase as a property, so tests paint them at a fixed time.

#include "app/data/models.h"
#include "app/ui/components/painted_layer.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvane {

// QML's names of the ConnectionStatus values (QML reads only capitalised
// enum values); presenters hand statuses to QML as these ints.
class ConnectionStatusRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConnectionStatus)
    QML_SINGLETON
    Q_PROPERTY(int disconnected READ disconnected CONSTANT)
    Q_PROPERTY(int connecting READ connecting CONSTANT)
    Q_PROPERTY(int connected READ connected CONSTANT)
    Q_PROPERTY(int error READ error CONSTANT)

public:
    using QObject::QObject;
    [[nodiscard]] static int disconnected() { return static_cast<int>(ConnectionStatus::disconnected); }
    [[nodiscard]] static int connecting() { return static_cast<int>(ConnectionStatus::connecting); }
    [[nodiscard]] static int connected() { return static_cast<int>(ConnectionStatus::connected); }
    [[nodiscard]] static int error() { return static_cast<int>(ConnectionStatus::error); }
};

// What one status looks like.
class PowerButtonLook final {
    Q_GADGET
    QML_VALUE_TYPE(powerButtonLook)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QColor iconColor MEMBER iconColor CONSTANT)
    Q_PROPERTY(bool connected MEMBER connected CONSTANT)
    Q_PROPERTY(bool orbit MEMBER orbit CONSTANT)

public:
    QColor color;
    QString label; // also the accessible name
    QColor iconColor;
    bool connected = false;
    bool orbit = false;
};
[[nodiscard]] PowerButtonLook powerButtonLook(ConnectionStatus status);

// The core's radial gradient for the colour shown (it animates between statuses).
struct CoreGradient {
    QColor from;
    QColor to;
};
[[nodiscard]] CoreGradient coreGradient(const QColor& color, bool connected);

// The rings' phase: negative before `connectedAt`, then 0..1 every 2.4 s.
[[nodiscard]] qreal ringsPhase(qreal elapsedSeconds, qreal connectedAt);

// The emphasised curve, cubic (0.16, 1) (0.3, 1).
[[nodiscard]] qreal emphasised(qreal t);

// The glow's breath at a clock reading: breathe() over 2.6 s in steps of
// 1/20, each about two colour levels of the glow. Between steps nothing
// changes, so the glow is redrawn about eight times a second, not on every tick.
[[nodiscard]] qreal glowBreath(qreal elapsedSeconds);

// Two rings half a period apart, growing from 0.9 to 1.55 times `radius` while
// fading. They change on every tick of the ambient clock, so they are drawn
// into an image of their own and shown as a texture: no painter, no clearing
// of a painted item's surface, and none of QPainter's fills, which hand every
// large shape to Qt's thread pool.
class PowerRings : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit PowerRings(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal t() const { return t_; }
    void setT(qreal t) { assign(t_, t); }
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius) { assign(radius_, radius); }
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color) { assign(color_, color); }

    // What the item shows, at `scale` pixels per unit: transparent while t
    // is negative.
    [[nodiscard]] QImage image(qreal scale);

signals:
    void changed();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    template <typename T>
    void assign(T& member, const T& value) {
        if (member != value) {
            member = value;
            emit changed();
            update();
        }
    }
    // Draws into canvas_ and returns it; kept so that a tick allocates nothing.
    const QImage& draw(qreal scale);

    qreal t_ = 0;
    qreal radius_ = 0;
    QColor color_{0x3DBA78};
    QImage canvas_;
};

// A 162-degree comet on the rim, head brightest, starting at the top at t = 0
// and turning clockwise once per period.
class PowerOrbit : public korvane::KvPaintedLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    using KvPaintedLayer::KvPaintedLayer;
    void paint(QPainter* painter) override;

    [[nodiscard]] qreal t() const { return t_; }
    void setT(qreal t) { assign(t_, t); }
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color) { assign(color_, color); }

private:
    qreal t_ = 0;
    QColor color_{0x5BA3FF};
};

// The round core: #131927, the radial gradient of the shown colour and the rim.
class PowerCore : public korvane::KvPaintedLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY changed)

public:
    using KvPaintedLayer::KvPaintedLayer;
    void paint(QPainter* painter) override;

    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color) { assign(color_, color); }
    [[nodiscard]] bool connected() const { return connected_; }
    void setConnected(bool connected) { assign(connected_, connected); }

private:
    QColor color_{0x2B7FFF};
    bool connected_ = false;
};

class PowerButtonRules final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static PowerButtonRules* create(QQmlEngine*, QJSEngine*) { return new PowerButtonRules(); }

    // An int outside ConnectionStatus reads as disconnected.
    Q_INVOKABLE [[nodiscard]] korvane::PowerButtonLook look(int status) const;
    Q_INVOKABLE [[nodiscard]] qreal ringsPhase(qreal elapsedSeconds, qreal connectedAt) const {
        return korvane::ringsPhase(elapsedSeconds, connectedAt);
    }
    Q_INVOKABLE [[nodiscard]] qreal glowBreath(qreal elapsedSeconds) const {
        return korvane::glowBreath(elapsedSeconds);
    }
};

} // namespace korvane
