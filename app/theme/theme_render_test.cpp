// The theme's QML pieces load cleanly and take the theme's values.
#include "app/theme/theme.h"
#include "app/ui/testing/render_test.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace korvane
