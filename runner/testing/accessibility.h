#pragma once
// What a screen reader sees of a private desktop: a session bus of its own
// with the AT-SPI bus launcher and registry, and a reader that walks the
// accessible elements of the programs on it by name and role, with their
// places on the screen. Programs started with environment() join it.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korvane::testing {

// A few AT-SPI roles (atspi-constants.h).
enum class AccessibleRole : unsigned {
    checkBox = 7,
    image = 27,
    label = 29,
    pageTab = 37,
    pushButton = 43,
    radioButton = 44,
    text = 61,
    toggleButton = 62,
    staticText = 116,
};

struct AccessibleElement {
    QString name;
    unsigned role = 0;
    QRect extents; // screen coordinates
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
    // The first showing element that passes, if any.
    [[nodiscard]] std::optional<AccessibleElement>
    find(const std::function<bool(const AccessibleElement&)>& matches) const;
    // The text of an element with the Text interface (a text field).
    [[nodiscard]] QString text(const AccessibleElement& element) const;

private:
    QProcessEnvironment desktop_;
    QProcess sessionBus_;
    QProcess launcher_;
    QString sessionAddress_;
    QString connectionName_;
    std::optional<QDBusConnection> a11y_;
};

} // namespace korvane::testing
