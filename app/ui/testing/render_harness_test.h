#pragma once
// A stand-in presenter for the harness test: takes the app scope as a
// presenter does.

#include "app/ui/presenter/app_scope.h"

#include <QObject>
#include <QPointer>

namespace korvane {

class ScopeProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvane::AppScope* app READ app WRITE setApp REQUIRED)
public:
    using QObject::QObject;
    [[nodiscard]] AppScope* app() const { return app_.data(); }
    void setApp(AppScope* app) { app_ = app; }

private:
    QPointer<AppScope> app_;
};

} // namespace korvane
