#pragma once
// What a screen reader sees of a private desktop: a session bus of its own
// with the AT-SPI bus launcher and registry, and a reader that walks the
// accessible elements of the programs on it by name and role, with their
// places in their windows. Programs started with environment() join it.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace korvane::testing {

// The AT-SPI roles the tests look for (atspi-constants.h).
enum class AccessibleRole : unsigned {
    image = 27,
    label = 29,
    passwordText = 40,
    pushButton = 43,
    text = 61,
    heading = 83,
};

struct AccessibleElement {
    QString name;
    unsigned role = 0;
    QRect extents; // in its top-level window
    QString service;
    QString path;
    bool showing = false;
    [[nodiscard]] QPoint centre() const { return extents.center(); }
};

class AccessibilityBus final {
public:
    // Starts the session bus and the launcher and waits for the accessibility bus.
    explicit AccessibilityBus(const QProcessEnvironment& desktop);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The desktop's environment plus this bus, with Qt's bridge switched on.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Every showing element of every program on the bus, in tree order.
    [[nodiscard]] std::vector<AccessibleElement> elements() const;

private:
    QProcessEnvironment desktop_;
    QProcess sessionBus_;
    QProcess launcher_;
    QString sessionAddress_;
    QString connectionName_;
    std::optional<QDBusConnection> a11y_;
};

} // namespace korvane::testing
