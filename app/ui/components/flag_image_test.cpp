#include "app/ui/components/flag_image.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

class FlagImage : public ::testing::Test {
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
    // A 24.5-wide flag box at device pixel ratio 2.
    QImage image(49, 35, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(2, 2);
    ASSERT_TRUE(paintFlag(p, QRectF(0, 0, 24.5, 17.15), QStringLiteral("de"), 4));
    p.end();
    EXPECT_EQ(image.pixelColor(24, 17).red(), 0xCC);
    // Rounded corners are transparent, the edge midpoints are not; the 3:2
    // flag leaves a strip above and below the 0.7 box.
    EXPECT_EQ(qAlpha(image.pixel(0, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(48, 34)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 17)), 255);
    EXPECT_LT(qAlpha(image.pixel(24, 0)), 128);
    EXPECT_EQ(qAlpha(image.pixel(24, 3)), 255);
}

TEST_F(FlagImage, MissingImagePaintsNothing) {
    QImage image(24, 17, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_FALSE(paintFlag(p, QRectF(0, 0, 24, 16.8), QStringLiteral("fr"), 2.5));
    EXPECT_FALSE(paintFlag(p, QRectF(0, 0, 24, 16.8), QStringLiteral("../de"), 2.5));
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(12, 8)), 0);
}

} // namespace
} // namespace korvane
