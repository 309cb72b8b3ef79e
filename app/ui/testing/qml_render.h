#pragma once
// Renders views of the Korvane module offscreen, for tests and for
// tools/ui/korvane_render: one window of its own (no app engine), the
// ambient clock frozen, animations driven by a manual clock so that
// settle() brings them to rest, every QML warning collected, and PNG grabs.
//
//   QmlRender render;                       // once per view
//   render.setScope(&appScope);             // the controller its presenters get
//   ASSERT_TRUE(render.loadSnippet("PageScaffold { ... }", {390, 844}));
//   render.settle();
//   render.savePng("page_scaffold_390x844");
//   EXPECT_TRUE(render.warnings().isEmpty());
//
// Needs a QGuiApplication (korvane_test(... GUI)); the test preset sets
// QT_QPA_PLATFORM=offscreen, the tool calls prepareEnvironment(), and the
// first QmlRender of a process picks the software renderer.

#include "app/ui/presenter/app_scope.h"
#include "app/ui/update/update_scope.h"

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <vector>

namespace korvane::testing {

class ManualAnimationDriver;

class QmlRender final {
public:
    QmlRender();
    ~QmlRender();
    QmlRender(const QmlRender&) = delete;
    QmlRender& operator=(const QmlRender&) = delete;

    // Process-wide set-up before any engine exists: offscreen platform and
    // the software renderer unless the environment names others.
    static void prepareEnvironment();

    // Freezes the ambient clock at `seconds` (for every view of the run).
    static void freezeAmbientClock(double seconds = 0);

    [[nodiscard]] QQmlEngine& engine() { return *engine_; }

    // What the engine's AppScope and UpdateScope singletons are, before the
    // first load: the presenters made in QML take them.
    void setScope(AppScope* scope) { AppScope::provide(*engine_, *scope); }
    void setUpdateScope(UpdateScope* scope) { UpdateScope::provide(*engine_, *scope); }

    // Keeps a fixture (a controller, its fakes) alive as long as the render.
    template <class T>
    T& keep(std::unique_ptr<T> object) {
        T& ref = *object;
        kept_.push_back(std::shared_ptr<void>(std::move(object)));
        return ref;
    }

    // Loads a QML document; without any import line "import QtQuick" and
    // "import Korvane" are put in front. The root must be an Item; it fills
    // a window of `size`. False (with errors()) when it does not load.
    bool loadSnippet(const QByteArray& qml, QSize size, const QVariantMap& properties = {});
    bool loadUrl(const QUrl& url, QSize size, const QVariantMap& properties = {});
    // A file of the module, by its path below app/ ("ui/widgets/PageScaffold.qml").
    bool loadModuleFile(const QString& path, QSize size, const QVariantMap& properties = {});

    [[nodiscard]] QQuickItem* root() const { return root_; }
    [[nodiscard]] QQuickWindow& window() { return *window_; }
    void resize(QSize size);

    // Advances the animation clock by `duration` in 16 ms frames, handling
    // events in between; settle() runs entrances, delays and transitions to their end.
    void advance(std::chrono::milliseconds duration);
    void settle() { advance(std::chrono::milliseconds(3000)); }

    [[nodiscard]] QImage grab();
    // Writes `<renderDirectory()>/<name>.png`; returns the path, or empty on failure.
    QString savePng(const QString& name);
    bool savePngTo(const QString& path);
    // $KORVANE_RENDER_DIR, else build/<preset>/renders.
    [[nodiscard]] static QString renderDirectory();

    // By objectName, through the visual tree (delegates included) and the
    // non-visual objects that items hold.
    [[nodiscard]] QQuickItem* find(const QString& objectName) const;
    [[nodiscard]] QObject* findObject(const QString& objectName) const;
    template <class T>
    [[nodiscard]] T* find(const QString& objectName) const {
        return qobject_cast<T*>(findObject(objectName));
    }
    // An item's rectangle in window coordinates.
    [[nodiscard]] QRectF geometryOf(const QString& objectName) const;
    [[nodiscard]] static QRectF sceneRect(const QQuickItem* item);
    // Every item so named at or below `within` (one card's pills, one control's flags), depth first.
    [[nodiscard]] static QList<QQuickItem*> findAll(QQuickItem* within, const QString& objectName);
    // The animations running at or below `within`, as "<type> in <item type>":
    // an endless one keeps the window drawing frames however still it looks.
    [[nodiscard]] static QStringList runningAnimations(QQuickItem* within);

    // Every QML warning and error since construction (binding loops, type
    // errors, undefined references, failed loads), one line each.
    [[nodiscard]] const QStringList& warnings() const { return warnings_; }
    [[nodiscard]] QString errors() const { return warnings_.join(QLatin1Char('\n')); }

private:
    bool create(QQmlComponent& component, QSize size, const QVariantMap& properties);
    void collect(const QList<QQmlError>& errors);

    std::unique_ptr<ManualAnimationDriver> driver_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> root_;
    QStringList warnings_;
    std::vector<std::shared_ptr<void>> kept_;
};

} // namespace korvane::testing
