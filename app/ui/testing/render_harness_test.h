#pragma once
// A stand-in presenter for the harness test: looks its controller up once
// QML has built it.

#include "app/state/app_controller.h"

#include <QObject>
#include <QQmlParserStatus>

namespace korvane {

class ScopeProbe : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool found READ found CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] bool found() const { return found_; }
    void classBegin() override {}
    void componentComplete() override {
        try {
            static_cast<void>(AppScope::of(this));
            found_ = true;
        } catch (const std::logic_error&) {
            found_ = false;
        }
    }

private:
    bool found_ = false;
};

} // namespace korvane
