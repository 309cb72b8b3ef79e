#pragma once
// The one tooltip of the window, drawn by KvTooltipLayer in the item tree
// above the modal layer (Qt Quick's ToolTip would live in the overlay, above
// the update overlay too).

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class KvTooltips final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QQuickItem* target READ target NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    using QObject::QObject;
    // One per engine.
    static KvTooltips* create(QQmlEngine*, QJSEngine*) { return new KvTooltips(); }

    [[nodiscard]] QString text() const { return text_; }
    [[nodiscard]] QQuickItem* target() const { return target_; }
    // False once the target is gone, so a destroyed button leaves no tooltip.
    [[nodiscard]] bool shown() const { return !target_.isNull() && !text_.isEmpty(); }

    Q_INVOKABLE void show(QQuickItem* target, const QString& text);
    // Hides the tooltip only when `target` is the one showing it (or null).
    Q_INVOKABLE void hide(QQuickItem* target = nullptr);

signals:
    void changed();

private:
    QPointer<QQuickItem> target_;
    QString text_;
};

} // namespace korvane
