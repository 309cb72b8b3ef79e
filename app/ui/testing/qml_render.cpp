/*
 * Loads QML into a window, moves its animations by hand and gives back images, objects, geometry
 * and warnings. Every load ends in create(), which deletes the previous root, attaches the new
 * one, shows the window and runs one frame. After that, animation time moves only through
 * advance(). QML warnings come from the engine's signal and from a process-wide message handler,
 * which reaches the render through file-level pointers, so only one render may exist at a time.
 */
#include "app/ui/testing/qml_render.h"

#include "app/theme/theme.h"
#include "app/ui/plugin/import_plugin.h"
#include "app/ui/widgets/ambient_motion.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

namespace korvane::testing {

// Animation time that moves only when the harness says so.
class ManualAnimationDriver final : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    // The time is raised first because advance() makes the running animations read elapsed().
    void step(qint64 ms) {
        now_ += ms;
        advance();
    }

private:
    qint64 now_ = 0;
};

namespace {

QmlRender* current = nullptr;
QtMessageHandler previousHandler = nullptr;
// Points at the warnings of the living render and is null between renders.
QStringList* sink = nullptr;

// QML warnings that bypass the engine's warnings() signal (console.warn, some
// type-loader messages) arrive here under QML's logging categories.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category can be null, and the comparisons below need a string.
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    const bool qml =
        category == "qml" || category == "js" || category.startsWith("qt.qml") || category.startsWith("qt.svg");
    if (sink != nullptr && type != QtDebugMsg && type != QtInfoMsg && qml) {
        sink->append(message);
    }
    // Every message is passed on, collected or not, so the earlier handler misses nothing.
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

} // namespace

// Must run before the QGuiApplication is built, which is when Qt picks its platform. Variables
// that are already set are kept, but the graphics API becomes software in any case.
void QmlRender::prepareEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qputenv("QT_QUICK_BACKEND", "software");
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// The time source stays at 0, so the clock does not run on from the given moment; 1.5 seconds is
// passed as 1,500,000 microseconds.
void QmlRender::freezeAmbientClock(double seconds) {
    ambientClock().setTimeSource([] { return std::chrono::microseconds(0); },
                                 std::chrono::microseconds(static_cast<qint64>(seconds * 1'000'000)));
}

QmlRender::QmlRender() : driver_(std::make_unique<ManualAnimationDriver>()) {
    Q_ASSERT_X(current == nullptr, "QmlRender", "one render at a time");
    current = this;
    sink = &warnings_;
    previousHandler = qInstallMessageHandler(handleMessage);
    // Before the first window of the process; later calls would only warn.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    static_cast<void>(software);
    importKorvaneModule();
    setUpKorvaneUi();
    // Installed before the engine and window exist, so that no animation of a view starts on real
    // time.
    driver_->install();
    engine_ = std::make_unique<QQmlEngine>();
    prepareKorvaneEngine(*engine_);
    // Warnings go to collect() instead. The engine is also the context of the connection, which
    // therefore ends with it, before warnings_ is gone.
    engine_->setOutputWarningsToStandardError(false);
    QObject::connect(engine_.get(), &QQmlEngine::warnings, engine_.get(),
                     [this](const QList<QQmlError>& errors) { collect(errors); });
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(Qt::black);
}

QmlRender::~QmlRender() {
    // The root goes first, while the engine and window it depends on still exist.
    delete root_.data();
    // Let the scene graph drop the deleted items' nodes and textures first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window_->isVisible()) {
        static_cast<void>(window_->grabWindow());
    }
    window_->hide();
    window_->releaseResources();
    QCoreApplication::processEvents();
    // The window goes before the engine, and the kept objects last, because views and their
    // bindings may use them until then.
    window_.reset();
    engine_.reset();
    kept_.clear();
    driver_->uninstall();
    // Until here, messages from the teardown still reach warnings_; the sink is cleared only once
    // the handler is out.
    qInstallMessageHandler(previousHandler);
    sink = nullptr;
    current = nullptr;
}

void QmlRender::collect(const QList<QQmlError>& errors) {
    for (const QQmlError& error : errors) {
        warnings_.append(error.toString());
    }
}

bool QmlRender::loadSnippet(const QByteArray& qml, QSize size, const QVariantMap& properties) {
    QByteArray document = qml;
    // One "import " anywhere in the text turns this off, so a snippet that imports anything must
    // import all it needs.
    if (!document.contains("import ")) {
        document.prepend("import QtQuick\nimport Korvane\n");
    }
    QQmlComponent component(engine_.get());
    // Nothing is read from this address: it is the base for relative names and the place that
    // warnings report.
    component.setData(document, QUrl(QStringLiteral("qrc:/korvane/render/Snippet.qml")));
    return create(component, size, properties);
}

bool QmlRender::loadUrl(const QUrl& url, QSize size, const QVariantMap& properties) {
    QQmlComponent component(engine_.get(), url);
    return create(component, size, properties);
}

bool QmlRender::loadModuleFile(const QString& path, QSize size, const QVariantMap& properties) {
    return loadUrl(QUrl(QStringLiteral("qrc:/korvane/Korvane/") + path), size, properties);
}

// Creation is split in two so that properties and parent are set before bindings settle and
// Component.onCompleted runs. The new root is stored only on success; after a failure there is
// none and findObject returns null.
bool QmlRender::create(QQmlComponent& component, QSize size, const QVariantMap& properties) {
    delete root_.data();
    if (component.isLoading()) {
        // This only records the reason: beginCreate gives null for a component that is not ready,
        // and the load fails there.
        warnings_.append(QStringLiteral("component loads asynchronously: %1").arg(component.url().toString()));
    }
    if (component.isError()) {
        collect(component.errors());
        return false;
    }
    QObject* object = component.beginCreate(engine_->rootContext());
    if (object == nullptr) {
        collect(component.errors());
        return false;
    }
    component.setInitialProperties(object, properties);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        // A creation that was begun must be completed, even for an object about to be deleted.
        component.completeCreate();
        delete object;
        warnings_.append(QStringLiteral("the root of a rendered view must be an Item"));
        return false;
    }
    item->setParentItem(window_->contentItem());
    component.completeCreate();
    // Completing can add errors of its own, so the check is repeated.
    if (component.isError()) {
        collect(component.errors());
        delete object;
        return false;
    }
    root_ = item;
    resize(size);
    window_->show();
    // One frame, so that the first layout and animation step are done when the caller looks.
    advance(std::chrono::milliseconds(16));
    return true;
}

void QmlRender::resize(QSize size) {
    window_->resize(size);
    // Sets the content size directly, so that layout does not depend on the platform reporting the
    // new window size. The root may be null, as before the first load.
    window_->contentItem()->setSize(size);
    if (root_) {
        root_->setSize(size);
    }
    QCoreApplication::processEvents();
}

// Time moves in whole frames and is rounded up: 40 ms takes three steps, or 48 ms. A duration of
// zero takes no step but still handles pending events.
void QmlRender::advance(std::chrono::milliseconds duration) {
    constexpr qint64 frame = 16;
    for (qint64 done = 0; done < duration.count(); done += frame) {
        driver_->step(frame);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // processEvents does not deliver deferred deletions outside a running event loop, so they are
    // sent by hand and their effects handled after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QImage QmlRender::grab() {
    QCoreApplication::processEvents();
    return window_->grabWindow();
}

QString QmlRender::renderDirectory() {
    const QString fromEnv = qEnvironmentVariable("KORVANE_RENDER_DIR");
    // A variable that is set but empty counts as unset.
    return fromEnv.isEmpty() ? QStringLiteral(KORVANE_RENDER_DEFAULT_DIR) : fromEnv;
}

QString QmlRender::savePng(const QString& name) {
    const QString path = QDir(renderDirectory()).filePath(name + QStringLiteral(".png"));
    // An empty path tells the caller that saving failed.
    return savePngTo(path) ? path : QString();
}

bool QmlRender::savePngTo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return grab().save(path, "PNG");
}

namespace {

// Depth first through the visual tree, where delegates live too (their
// QObject parents are not the view's).
QObject* findIn(QQuickItem* item, const QString& objectName) {
    if (item->objectName() == objectName) {
        return item;
    }
    // Children that are not items, such as animations, are looked at one level deep only, and
    // before the search goes down the visual tree. The first match wins.
    for (QObject* child : item->children()) {
        if (child->objectName() == objectName) {
            return child;
        }
    }
    for (QQuickItem* child : item->childItems()) {
        if (QObject* found = findIn(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

QObject* QmlRender::findObject(const QString& objectName) const {
    return root_ ? findIn(root_, objectName) : nullptr;
}

QQuickItem* QmlRender::find(const QString& objectName) const {
    // Also null when the name belongs to an object that is not an item.
    return qobject_cast<QQuickItem*>(findObject(objectName));
}

QRectF QmlRender::geometryOf(const QString& objectName) const {
    const QQuickItem* item = find(objectName);
    return item != nullptr ? sceneRect(item) : QRectF();
}

QRectF QmlRender::sceneRect(const QQuickItem* item) {
    // Mapping takes in the position and transforms of all parents; for a rotated item the result
    // is the bounding rectangle.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QList<QQuickItem*> QmlRender::findAll(QQuickItem* within, const QString& objectName) {
    QList<QQuickItem*> found;
    QList<QQuickItem*> stack{within};
    while (!stack.isEmpty()) {
        QQuickItem* item = stack.takeLast();
        if (item->objectName() == objectName) {
            found.push_back(item);
        }
        const QList<QQuickItem*> children = item->childItems();
        // Pushed in reverse because takeLast takes from the end: for children A and B, A and all
        // below it come before B, so matches are in tree order. Unlike findObject, this sees
        // visual items only.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    return found;
}

QStringList QmlRender::runningAnimations(QQuickItem* within) {
    QStringList running;
    QList<QQuickItem*> items{within};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeLast();
        for (QObject* child : item->children()) {
            // The class is matched by name through the meta-object, so its private header is not
            // needed. A paused animation still reports running, hence the second test.
            if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool() &&
                !child->property("paused").toBool()) {
                running << QStringLiteral("%1 in %2")
                               .arg(QString::fromLatin1(child->metaObject()->className()),
                                    QString::fromLatin1(item->metaObject()->className()));
            }
        }
        items.append(item->childItems());
    }
    return running;
}

} // namespace korvane::testing
