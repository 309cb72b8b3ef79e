#pragma once
// A painted item whose properties share one change signal, and any change
// repaints it: the power button's layers, flags and shadows.

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class KvPaintedLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit KvPaintedLayer(QQuickItem* parent = nullptr, bool antialiased = true);

signals:
    void changed();

protected:
    // Stores the value; only a different one is announced and repainted.
    template <typename T>
    void assign(T& member, const T& value) {
        if (member != value) {
            member = value;
            emit changed();
        }
    }
};

} // namespace korvane
