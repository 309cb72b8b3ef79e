// The app scope as QML's AppScope singleton: each engine's views get the one
// provided for that engine, with several engines alive at once, and an
// engine given none says so instead of handing out some other controller.
#include "app/ui/presenter/app_scope.h"

#include "app/theme/theme.h"
#include "app/ui/plugin/import_plugin.h"
#include "app/ui/testing/controller_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

QStringList* messages = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (messages != nullptr) {
        messages->append(message);
    }
}

// What a view built by `engine` gets as AppScope; what the engine reported.
struct Seen {
    QObject* scope = nullptr;
    QStringList messages;
};

Seen seenBy(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Korvane\nQtObject { property QtObject scope: AppScope }\n",
                      QUrl(QStringLiteral("qrc:/korvane/test/Probe.qml")));
    Seen seen;
    messages = &seen.messages;
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&seen](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            seen.messages.append(error.toString());
        }
    });
    const std::unique_ptr<QObject> probe(component.create());
    qInstallMessageHandler(previous);
    messages = nullptr;
    QObject::disconnect(&engine, &QQmlEngine::warnings, &engine, nullptr);
    EXPECT_NE(probe, nullptr) << component.errorString().toStdString();
    if (probe) {
        seen.scope = probe->property("scope").value<QObject*>();
    }
    return seen;
}

TEST(AppScope, EachEngineGivesItsViewsTheScopeProvidedForIt) {
    importKorvaneModule();
    testing::ControllerFixture f;
    AppController& controller = f.signedOut();
    AppScope first(controller);
    AppScope second(controller);
    QQmlEngine one;
    QQmlEngine two;
    QQmlEngine none;
    for (QQmlEngine* engine : {&one, &two, &none}) {
        prepareKorvaneEngine(*engine);
    }
    AppScope::provide(one, first);
    AppScope::provide(two, second);

    EXPECT_EQ(seenBy(two).scope, &second);
    EXPECT_EQ(seenBy(one).scope, &first);
    EXPECT_EQ(AppScope::providedFor(&one), &first);

    // Why, and the engine's own warning, which fails a render test.
    const Seen without = seenBy(none);
    EXPECT_EQ(without.scope, nullptr);
    const QString said = without.messages.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("no controller was provided"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\"AppScope\" is not available"))) << said.toStdString();
}

TEST(AppScope, GoesWithItsEngine) {
    testing::ControllerFixture f;
    AppScope scope(f.signedOut());
    auto engine = std::make_unique<QQmlEngine>();
    const QQmlEngine* const address = engine.get();
    AppScope::provide(*engine, scope);
    engine.reset();
    EXPECT_EQ(AppScope::providedFor(address), nullptr);
}

} // namespace
} // namespace korvane
