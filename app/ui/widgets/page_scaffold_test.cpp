// Pages framed by PageScaffold over the atmosphere, rendered at a phone and a
// desktop size and in Japanese (the PNGs land in build/<preset>/renders).
#include "app/i18n/i18n.h"
#include "app/ui/testing/render_test.h"

#include <QColor>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The page shared by the size and the language tests. Its margins follow the page width through
// LayoutX, and withBottom switches the bottom bar between null and a 64 pixel bar while the page
// is live.
constexpr char pageQml[] = R"(
PageScaffold {
    id: page
    atmosphere: true
    background: KvPalette.background
    topBar: Rectangle { objectName: "bar"; height: 56; color: "transparent"
        KvLabel { x: LayoutX.pagePadding(page.width); anchors.verticalCenter: parent.verticalCenter
                  textStyle: KvText.heading; text: "Korvane" } }
    body: Item { objectName: "content"
        KvLabel { objectName: "status"; x: LayoutX.pagePadding(page.width); y: 24
                  textStyle: KvText.display; text: I18n.tr("Not connected") } }
    bottomBar: page.withBottom ? bottom : null
    property bool withBottom: false
    Rectangle { id: bottom; height: 64; color: KvPalette.surface }
})";

class PageScaffoldRender : public testing::RenderTest {};

TEST_F(PageScaffoldRender, BodyTakesTheHeightBetweenTheBars) {
    // The two widths lie on either side of the 400 threshold of the page margin, which gives 18
    // for 390 and 28 for 1280.
    for (const QSize size : {QSize(390, 844), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(render().loadSnippet(pageQml, size));
        render().settle();
        EXPECT_EQ(render().geometryOf(QStringLiteral("bar")), QRectF(0, 0, size.width(), 56));
        // For the 844 pixel page the body gets 844 − 56 = 788 pixels, and 724 once the bottom bar
        // is there.
        EXPECT_EQ(render().geometryOf(QStringLiteral("content")), QRectF(0, 56, size.width(), size.height() - 56));
        EXPECT_EQ(render().geometryOf(QStringLiteral("status")).left(), size.width() < 400 ? 18 : 28);
        // An empty result counts as a failed save.
        EXPECT_FALSE(
            render().savePng(QStringLiteral("page_scaffold_%1x%2").arg(size.width()).arg(size.height())).isEmpty());
        // The bar is added to the page already loaded, so this also checks that the body shrinks
        // when bottomBar changes at run time.
        render().root()->setProperty("withBottom", true);
        render().settle();
        EXPECT_EQ(render().geometryOf(QStringLiteral("content")).height(), size.height() - 56 - 64);
    }
}

// A translucent bar over a scrolled body: the body stays below the bar.
TEST_F(PageScaffoldRender, AScrolledBodyDoesNotPaintOverTheTopBar) {
    ASSERT_TRUE(render().loadSnippet(R"(
PageScaffold {
    background: "black"
    topBar: Rectangle { height: 56; color: "#80000000" }
    body: Flickable { objectName: "scroller"; contentHeight: 2000
        Rectangle { width: parent.width; height: 2000; color: "red" } }
})",
                                     {390, 844}));
    render().settle();
    // Scrolling by 300 moves the red content up past the body's top edge, where it would cover the
    // bar unless the body is clipped.
    render().find(QStringLiteral("scroller"))->setProperty("contentY", 300);
    render().settle();
    const QImage image = render().grab();
    // The middle of the bar: half-transparent black over the black background has no red, whereas
    // red content beneath would leave about half its intensity.
    EXPECT_EQ(image.pixelColor(195, 28).red(), 0);
    // A point inside the body, proving that the red content is drawn at all.
    EXPECT_EQ(image.pixelColor(195, 400), QColor(Qt::red));
}

TEST_F(PageScaffoldRender, JapaneseTextRenders) {
    I18n::load(QStringLiteral("ja"));
    ASSERT_TRUE(render().loadSnippet(pageQml, {390, 844}));
    render().settle();
    QQuickItem* status = render().find(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("接続されていません"));
    // A font covers it: the line is as wide as its glyphs, not a row of boxes.
    EXPECT_GT(status->width(), 150);
    render().savePng(QStringLiteral("page_scaffold_390x844_ja"));
    // The language is set through a static call and not through the fixture, so English is put
    // back for later tests.
    I18n::load(QStringLiteral("en"));
}

} // namespace
} // namespace korvane
