// The theme's QML pieces load cleanly and take the theme's values.
#include "app/theme/theme.h"
#include "app/ui/testing/render_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace korvane {
namespace {

class ThemeRender : public testing::RenderTest {};

TEST_F(ThemeRender, ScrollBarAndToolTipFollowTheTheme) {
    ASSERT_TRUE(render().loadSnippet(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Korvane
        Item {
            Flickable {
                width: 200; height: 100; contentHeight: 400
                ScrollBar.vertical: KvScrollBar { objectName: "bar"; policy: ScrollBar.AlwaysOn }
            }
            KvToolTipBubble { objectName: "tip"; x: 10; y: 120; text: "New IP" }
        })",
                                     {220, 160}));
    render().settle();
    const KorvaneTheme& theme = KvThemeSingleton::theme();
    QQuickItem* bar = render().find(QStringLiteral("bar"));
    ASSERT_NE(bar, nullptr);
    auto* thumb = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->width(), theme.scrollBarThickness);
    EXPECT_EQ(thumb->property("color").value<QColor>(), theme.scrollBarThumb);
    QQuickItem* tip = render().find(QStringLiteral("tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("color").value<QColor>(), QColor(0x2B, 0x7F, 0xFF));
    EXPECT_EQ(tip->property("radius").toReal(), 8);
}

// Qt 6.4's software renderer takes an opacity within 1e-5 of the one it drew
// for no change, so a fade whose next-to-last frame came that close to 1 kept
// its subtree blended after it ended. Every curve steps onto 1 from further off.
class CurveLanding : public ThemeRender, public ::testing::WithParamInterface<const char*> {};

TEST_P(CurveLanding, AFadeReachesFullOpacityInAStepTheRendererSees) {
    const QByteArray qml = QByteArray(R"(
        import QtQuick
        import Korvane
        Rectangle {
            objectName: "fade"; width: 40; height: 40; opacity: 0
            NumberAnimation on opacity { from: 0; to: 1; duration: 520; easing: KvCurves.)") +
                           GetParam() + "\n }\n }";
    ASSERT_TRUE(render().loadSnippet(qml, {40, 40}));
    QQuickItem* fade = render().find(QStringLiteral("fade"));
    ASSERT_NE(fade, nullptr);
    std::vector<qreal> seen;
    QObject::connect(fade, &QQuickItem::opacityChanged, fade, [&] { seen.push_back(fade->opacity()); });
    render().advance(std::chrono::milliseconds(700));
    ASSERT_GT(seen.size(), 10u);
    EXPECT_EQ(seen.back(), 1.0);
    for (const qreal v : seen) {
        EXPECT_FALSE(v < 1 && v > 1 - 1e-4) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, CurveLanding, ::testing::Values("emphasized", "easeIn", "easeOut", "easeInOut"));

} // namespace
} // namespace korvane
