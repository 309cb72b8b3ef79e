/*
 * Drives a Navigator directly from C++ while a real QML engine supplies the script callbacks. Each
 * test opens entries, closes them by one route, then checks the open counts, the rows left in the
 * model and the script globals the callbacks wrote. No view is attached, so closed entries stay in
 * their model unless a test calls finished() itself, and several checks depend on such rows being
 * skipped.
 */
#include "app/ui/components/navigator.h"

#include <QQmlEngine>
#include <gtest/gtest.h>

namespace korvane {
namespace {

class NavigatorTest : public ::testing::Test {
protected:
    NavigatorTest() : component_(&engine_) {
        // No test instantiates this item; the navigator only needs a component pointer that is not
        // null.
        component_.setData("import QtQuick\nItem {}", QUrl());
        navigator_ = new Navigator();
        // The navigator calls close callbacks through its engine.
        QQmlEngine::setObjectOwnership(navigator_, QQmlEngine::CppOwnership);
        engine_.setContextForObject(navigator_, engine_.rootContext());
        engine_.globalObject().setProperty(QStringLiteral("nav"), engine_.newQObject(navigator_));
    }
    // The destructor body runs before the members are destroyed, so the navigator and the script
    // values it holds go while the engine still exists.
    ~NavigatorTest() override { delete navigator_; }

    // Builds a function that stores its argument in the global called name, writing an undefined
    // argument as a string.
    QJSValue recorder(const char* name) {
        return engine_.evaluate(QStringLiteral("(function(r) { %1 = (r === undefined ? 'undefined' : r) })")
                                    .arg(QString::fromLatin1(name)));
    }
    // A global that was never assigned also reads as "undefined".
    QString global(const char* name) { return engine_.globalObject().property(QString::fromLatin1(name)).toString(); }

    // Declared before component_, which is built from it and must be destroyed first.
    QQmlEngine engine_;
    QQmlComponent component_;
    Navigator* navigator_ = nullptr;
};

TEST_F(NavigatorTest, PagesPushAndPop) {
    EXPECT_FALSE(navigator_->pop());
    const int a = navigator_->push(&component_, {{QStringLiteral("title"), QStringLiteral("A")}});
    navigator_->push(&component_);
    EXPECT_EQ(navigator_->depth(), 2);
    EXPECT_TRUE(navigator_->pages()->openAbove(-1));
    EXPECT_TRUE(navigator_->pages()->openAbove(0));
    EXPECT_TRUE(navigator_->pop());
    EXPECT_EQ(navigator_->depth(), 1);
    // Row 1 still exists but is closing, so it no longer counts as covering row 0.
    EXPECT_FALSE(navigator_->pages()->openAbove(0));
    // The popped page stays in the model, closing, until its host finishes.
    EXPECT_EQ(navigator_->pages()->rowCount(), 2);
    const QModelIndex top = navigator_->pages()->index(1);
    EXPECT_TRUE(navigator_->pages()->data(top, NavigatorEntries::ClosingRole).toBool());
    navigator_->finished(navigator_->pages()->data(top, NavigatorEntries::EntryIdRole).toInt());
    EXPECT_EQ(navigator_->pages()->rowCount(), 1);
    // An open entry is not removed by a stray report.
    navigator_->finished(a);
    EXPECT_EQ(navigator_->pages()->rowCount(), 1);
    EXPECT_EQ(navigator_->pages()->data(navigator_->pages()->index(0), NavigatorEntries::PropertiesRole).toMap(),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("A")}}));
}

// Back on a page with levels of its own goes where its arrow goes; a modal
// above it closes first, and a page without one closes.
TEST_F(NavigatorTest, BackTakesTheTopPagesOwnBackAction) {
    const int below = navigator_->push(&component_);
    navigator_->setBackAction(below, engine_.evaluate(QStringLiteral("(function() { steps = 'below' })")));
    const int page = navigator_->push(&component_);
    navigator_->setBackAction(page, engine_.evaluate(QStringLiteral("(function() { steps = 'top' })")));
    navigator_->openSheet(&component_);

    // The sheet takes this first back; the global still being unset afterwards shows that neither
    // page action ran.
    EXPECT_TRUE(navigator_->back());
    EXPECT_EQ(navigator_->modalCount(), 0);
    EXPECT_EQ(global("steps"), QStringLiteral("undefined"));
    EXPECT_TRUE(navigator_->back());
    EXPECT_EQ(global("steps"), QStringLiteral("top"));
    // The action only sets a global, so both pages remain open.
    EXPECT_EQ(navigator_->depth(), 2);

    EXPECT_TRUE(navigator_->pop());
    const int plain = navigator_->push(&component_);
    EXPECT_NE(plain, below);
    // The rows are now the first page, the popped one still closing, and the plain one. Back
    // closes the plain page, and the next back skips both closing rows to reach the first page's
    // action.
    EXPECT_TRUE(navigator_->back());
    EXPECT_EQ(navigator_->depth(), 1);
    EXPECT_TRUE(navigator_->back());
    EXPECT_EQ(global("steps"), QStringLiteral("below"));
}

TEST_F(NavigatorTest, DialogResultReachesItsCallbackOnce) {
    navigator_->openDialog(&component_, {}, recorder("outcome"));
    EXPECT_EQ(navigator_->modalCount(), 1);
    EXPECT_TRUE(navigator_->closeModal(true));
    EXPECT_EQ(global("outcome"), QStringLiteral("true"));
    EXPECT_EQ(navigator_->modalCount(), 0);
    // The dialog is closing already, so this finds no open modal and the callback does not run
    // again to overwrite the result with false.
    EXPECT_FALSE(navigator_->closeModal(false));
    EXPECT_EQ(global("outcome"), QStringLiteral("true"));
}

TEST_F(NavigatorTest, BackClosesTheTopModalBeforeAnyPage) {
    navigator_->push(&component_);
    const int sheet = navigator_->openSheet(&component_, {}, recorder("sheet"));
    const int dialog = navigator_->openDialog(&component_, {}, recorder("dialog"));
    std::vector<int> closed;
    QObject::connect(navigator_, &Navigator::closed, [&](int id, const QVariant&) { closed.push_back(id); });
    EXPECT_TRUE(navigator_->back());
    EXPECT_TRUE(navigator_->back());
    // The dialog was opened last, so it closes first.
    EXPECT_EQ(closed, (std::vector<int>{dialog, sheet}));
    EXPECT_EQ(global("dialog"), QStringLiteral("undefined"));
    EXPECT_EQ(navigator_->depth(), 1);
    EXPECT_TRUE(navigator_->back());
    EXPECT_FALSE(navigator_->back());
}

TEST_F(NavigatorTest, CloseAllClosesEveryPageSheetAndDialog) {
    navigator_->push(&component_);
    navigator_->push(&component_);
    navigator_->openSheet(&component_, {}, recorder("sheet"));
    navigator_->openDialog(&component_, {}, recorder("dialog"));
    int depthChanges = 0;
    // Connected after the pushes, so the count covers only the closings, one signal for each page.
    QObject::connect(navigator_, &Navigator::depthChanged, [&] { ++depthChanges; });
    navigator_->closeAll();
    EXPECT_EQ(navigator_->depth(), 0);
    EXPECT_EQ(navigator_->modalCount(), 0);
    EXPECT_EQ(global("sheet"), QStringLiteral("undefined"));
    EXPECT_EQ(global("dialog"), QStringLiteral("undefined"));
    EXPECT_EQ(depthChanges, 2);
}

TEST_F(NavigatorTest, ACallbackThatThrowsDoesNotStopTheClose) {
    // The thrown error comes back as the call's return value, which is logged while the close
    // still reports success.
    navigator_->openSheet(&component_, {}, engine_.evaluate(QStringLiteral("(function() { throw new Error('x') })")));
    EXPECT_TRUE(navigator_->closeModal());
    EXPECT_EQ(navigator_->modalCount(), 0);
}

TEST_F(NavigatorTest, NothingToOpenIsRefused) {
    EXPECT_EQ(navigator_->push(nullptr), 0);
    EXPECT_EQ(navigator_->depth(), 0);
}

} // namespace
} // namespace korvane
