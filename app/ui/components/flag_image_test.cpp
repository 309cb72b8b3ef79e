#include "app/ui/components/flag_image.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

class FlagImage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = flagAssetRoot();
        setFlagAssetRoot(dir_.path());
        // A 3:2 flag, red, so a 0.7 box leaves a strip above and below.
        QImage flag(30, 20, QImage::Format_ARGB32);
        flag.fill(QColor(0xCC0000));
        ASSERT_TRUE(flag.save(dir_.filePath(QStringLiteral("de.png"))));
    }
    void TearDown() override { setFlagAssetRoot(previous_); }

    QTemporaryDir dir_;
    QString previous_;
};

TEST_F(FlagImage, OnlyTwoLowerCaseLettersWithAnImageExist) {
    EXPECT_TRUE(flagImageExists(QStringLiteral("de")));
    for (const char* code : {"fr", "DE", "d", "deu", "..", "d/", "", "é"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(flagImageExists(QString::fromUtf8(code)));
    }
}

TEST_F(FlagImage, RoundedBoxAtTheDevicePixelRatio) {
    const QImage image = renderFlag({QStringLiteral("de"), 24.5, 17.15, 4, 2});
    ASSERT_EQ(image.size(), QSize(49, 35));
    EXPECT_EQ(QColor(image.pixel(24, 17)).red(), 0xCC);
    // Rounded corners are transparent, the edge midpoints are not.
    EXPECT_EQ(qAlpha(image.pixel(0, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(48, 34)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 17)), 255);
    EXPECT_EQ(qAlpha(image.pixel(24, 2)), 255);
}

TEST_F(FlagImage, MissingImageRendersNothing) {
    EXPECT_TRUE(renderFlag({QStringLiteral("fr"), 24, 16.8, 2.5, 1}).isNull());
    EXPECT_TRUE(renderFlag({QStringLiteral("../de"), 24, 16.8, 2.5, 1}).isNull());
}

TEST_F(FlagImage, RequestIdsRoundTripAndBadOnesAreRefused) {
    const auto r = parseFlagRequest(flagRequestId({QStringLiteral("de"), 24.5, 17.15, 4, 1.5}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, QStringLiteral("de"));
    EXPECT_EQ(r->height, 17.15);
    EXPECT_EQ(r->dpr, 1.5);
    for (const char* id : {"de/24/16.8/2.5", "../24/16.8/2.5/1", "de/-1/16.8/2.5/1", "de/24/16.8/2.5/0",
                           "de/99999/16.8/2.5/1", "de/x/16.8/2.5/1"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(parseFlagRequest(QString::fromLatin1(id)));
    }
}

} // namespace
} // namespace korvane
