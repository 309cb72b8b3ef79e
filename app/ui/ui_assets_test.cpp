// The assets the views ship with: a flag for every country of the geo
// catalogue, the fonts under the families the theme names, the brand images.
#include "app/assets/assets.h"
#include "app/base/json.h"
#include "app/theme/theme.h"
#include "app/theme/tokens.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(UiAssets, EveryCatalogueCountryHasASmallFlag) {
    const auto bytes = readAsset(QStringLiteral("geo/catalog.json"));
    // The next line dereferences the result, so a catalogue that can't be read has to end the test
    // here.
    ASSERT_TRUE(bytes);
    const Json catalog = Json::parse(bytes->cbegin(), bytes->cend());
    // Keeps the loop below from passing on an empty or cut-off list, where few or no flags would
    // be looked at.
    ASSERT_GT(catalog.at("countries").size(), 200u);
    for (const Json& country : catalog.at("countries")) {
        const QString code = QString::fromStdString(country.at("code").get<std::string>());
        SCOPED_TRACE(code.toStdString());
        const QImage flag(assetPath(QStringLiteral("flags/%1.png").arg(code)));
        ASSERT_FALSE(flag.isNull());
        // The size is compared exactly, so a flag that loads but isn't 60 by 45 pixels fails too.
        EXPECT_EQ(flag.size(), QSize(60, 45));
    }
}

TEST(UiAssets, FontsRegisterAsGeistAndGeistMonoInThreeWeights) {
    // Has to come first: the family lookup below finds the fonts only once they are registered.
    ASSERT_TRUE(setUpKorvaneUi());
    for (const QString& family : {KvText::sansFamily(), KvText::monoFamily()}) {
        SCOPED_TRACE(family.toStdString());
        ASSERT_TRUE(QFontDatabase::families().contains(family));
        for (const int weight : {400, 500, 600}) {
            SCOPED_TRACE(weight);
            QFont font(family);
            font.setWeight(static_cast<QFont::Weight>(weight));
            // QFontInfo describes the font that was matched, not the one asked for, so a missing
            // family or weight shows up as its substitute.
            const QFontInfo info(font);
            EXPECT_EQ(info.family(), family);
            EXPECT_EQ(static_cast<int>(info.weight()), weight);
        }
    }
}

TEST(UiAssets, BrandImagesAreVectorImagesQtCanDraw) {
    for (const char* name : {"brand/korvane-wordmark.svg", "brand/korvane-glyph.svg"}) {
        SCOPED_TRACE(name);
        QSvgRenderer renderer(assetPath(QString::fromLatin1(name)));
        ASSERT_TRUE(renderer.isValid());
        // Both images have to share a view box height of 64; the width is left free.
        EXPECT_EQ(renderer.viewBoxF().height(), 64);
    }
}

} // namespace
} // namespace korvane
