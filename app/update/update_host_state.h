#pragma once
// What the update views read from the update host and ask of it: the
// coordinator (none until it exists, or ever when the build cannot update),
// why there is none, the dialog's state and its show and close actions.
// The host answers it; view tests give a fake one.

#include "app/update/update_control.h"

#include <QObject>
#include <QString>

#include <optional>

namespace korvane {

class UpdateHostState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual UpdateControl* control() const = 0;
    [[nodiscard]] virtual const std::optional<QString>& unavailableMessage() const = 0;
    [[nodiscard]] virtual bool dialogOpen() const = 0;
    [[nodiscard]] virtual bool required() const = 0;

    // Opens the dialog unless it is open or an update is required.
    virtual void show() = 0;
    // Every way of dismissing the dialog; does nothing while it must stay.
    virtual void close() = 0;
    // Whether the home page is on top: no page pushed, no sheet or dialog open.
    virtual void setHomeOnTop(bool onTop) = 0;

signals:
    void changed();
};

} // namespace korvane
