/*
 * Binds a screen presenter to its controller and turns shown values into comparable text. QML
 * binds through componentComplete, other owners call attach directly; both lead to one connection
 * to the controller's `changed` and an immediate first reread, which the subclass supplies.
 * valueText descends through gadgets and lists, so a difference in a nested value changes the text
 * too.
 */
#include "app/ui/screens/screen_presenter.h"

#include "app/app_config.h"
#include "app/ui/presenter/scoped_presenter.h"

#include <QLoggingCategory>
#include <QMetaProperty>
#include <QQmlInfo>
#include <QSequentialIterable>

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcScreens, "korvane.screens")

void appendValueText(QString& out, const QVariant& value) {
    const QMetaType type = value.metaType();
    if (const QMetaObject* meta = type.metaObject(); meta != nullptr && (type.flags() & QMetaType::IsGadget)) {
        out += u'{';
        // Begins at the gadget's own properties; inherited ones do not enter the text.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            appendValueText(out, meta->property(i).readOnGadget(value.constData()));
            out += u';';
        }
        out += u'}';
        return;
    }
    if (value.canConvert<QVariantList>() && type.id() != QMetaType::QString) {
        out += u'[';
        const QSequentialIterable items = value.value<QSequentialIterable>();
        for (const QVariant& item : items) {
            appendValueText(out, item);
            out += u',';
        }
        out += u']';
        return;
    }
    // Led by its length, so that no text can pass for the separators.
    const QString text = value.toString();
    // For example "a;b" becomes 3:a;b and an empty text becomes 0: with nothing after it.
    out += QString::number(text.size()) + u':' + text;
}

} // namespace

QString ScreenPresenter::valueText(const QVariant& value) {
    QString out;
    appendValueText(out, value);
    return out;
}

ScreenPresenter::ScreenPresenter(QObject* parent) : QObject(parent) {}

void ScreenPresenter::attach(AppController& controller) {
    // Binding the same controller again neither connects twice nor rereads.
    if (controller_ == &controller) {
        return;
    }
    if (controller_) {
        // Drops the old controller's connections to this object, otherwise its changes would still
        // cause rereads after the switch.
        QObject::disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = &controller;
    QObject::connect(&controller, &AppController::changed, this, [this] { reread(); });
    reread();
}

void ScreenPresenter::componentComplete() {
    // Read once, as in ScopedPresenter::componentComplete.
    if (AppScope* const app = app_.data()) {
        attach(app->controller());
    } else {
        qmlWarning(this) << metaObject()->className() << " has no app scope";
    }
}

QString ScreenPresenter::webPage(const QString& path) {
    return QString::fromUtf8(config::webOrigin.data(), static_cast<qsizetype>(config::webOrigin.size())) + path;
}

void ScreenPresenter::start(QCoro::Task<> task) {
    runUnawaited(std::move(task), lcScreens);
}

} // namespace korvane
