/*
 * Checks the title fitting in three layers: the pure algorithm with a predicate that counts UTF-16
 * units, the same algorithm with real text measurement, and the view reacting to width. Counting
 * units makes the expected cuts exact and independent of fonts. The tests with real fonts derive
 * their widths from font metrics instead of fixed totals, and need a running GUI application.
 */
#include "app/ui/components/membership_title.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace korvane {
namespace {

const QString ell = QStringLiteral("\u2026");

} // namespace

// Kept outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup
// beside TitleRuns and prints readable failures.
void PrintTo(const TitleRuns& runs, std::ostream* os) {
    *os << '"' << runs.name.toStdString() << "\" + \"" << runs.workspace.toStdString() << '"';
}

namespace {

// A width in characters: every UTF-16 unit is one wide.
TitleFits widthInUnits(qsizetype width) {
    // Captures the width by value because the returned function outlives this call.
    return [width](const TitleRuns& r) { return r.name.size() + r.workspace.size() <= width; };
}

// The full title is 15 + 19 = 34 units. At 24, 9 remain for the workspace run and its wrapping
// takes 3, so "Acme…" fits with 5 while "Acme C…" needs 7. At 19, just " (…)" fits beside the
// name. At 10, that suffix leaves 6 for "Resid…". At 3, even the 5 unit minimum is too wide but is
// still returned.
TEST(MembershipTitleFit, ThreeSteps) {
    const QString name = QStringLiteral("Residential Pro"); // 15
    const QString ws = QStringLiteral("Acme Corporation");
    struct Case {
        const char* what;
        qsizetype width;
        TitleRuns expected;
    } const cases[] = {
        {"full title", 100, {name, QStringLiteral(" (Acme Corporation)")}},
        {"exactly full", 34, {name, QStringLiteral(" (Acme Corporation)")}},
        {"workspace shortened, trailing space trimmed", 24, {name, QStringLiteral(" (Acme") + ell + u')'}},
        {"name with (…) just fits", 19, {name, QStringLiteral(" (") + ell + u')'}},
        {"name shortened", 10, {QStringLiteral("Resid") + ell, QStringLiteral(" (") + ell + u')'}},
        {"nothing fits", 3, {ell, QStringLiteral(" (") + ell + u')'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitMembershipTitle(name, ws, widthInUnits(c.width)), c.expected);
    }
}

// The name has 11 units against a width of 2, yet comes back whole.
TEST(MembershipTitleFit, WithoutWorkspaceTheNameIsLeftToTheView) {
    EXPECT_EQ(fitMembershipTitle(QStringLiteral("Residential"), {}, widthInUnits(2)),
              (TitleRuns{QStringLiteral("Residential"), {}}));
}

TEST(MembershipTitleFit, NeverCutsInsideAGraphemeCluster) {
    // e + combining acute, a family emoji joined by ZWJ, a flag, a skin tone.
    const QString name = QStringLiteral("Cafe\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA "
                                        "\U0001F44D\U0001F3FD plan");
    const QString ws = QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947 team"); // Devanagari conjuncts
    // The wrapping adds 3 units, so the range runs from nothing fitting to the whole title fitting
    // and passes through each possible cut.
    for (qsizetype width = 0; width <= name.size() + ws.size() + 4; ++width) {
        SCOPED_TRACE(width);
        const TitleRuns runs = fitMembershipTitle(name, ws, widthInUnits(width));
        for (const auto& [text, source] : {std::pair{runs.name, name}, std::pair{runs.workspace, ws}}) {
            QString kept = text;
            // Removes the leading " (" and the closing bracket so the workspace can be compared
            // with its source.
            if (kept.startsWith(QStringLiteral(" ("))) {
                kept = kept.mid(2).chopped(1);
            }
            // Without a final ellipsis the text was not shortened, so there is no cut to check.
            if (!kept.endsWith(ell)) {
                continue;
            }
            kept.chop(1);
            ASSERT_TRUE(source.startsWith(kept));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
            // The boundary is looked up in the source, since the shortened text alone cannot show
            // that a cluster continued after the cut.
            finder.setPosition(kept.size());
            EXPECT_TRUE(finder.isAtBoundary()) << "cut at " << kept.size();
        }
    }
}

// Keeping 0 to 200 clusters gives 201 outcomes, which halving settles in at most 8 calls. The
// limit of 51 leaves 50 letters and the ellipsis.
TEST(MembershipTitleFit, ShortenSearchesOnlyLogarithmicallyOften) {
    const QString text(200, u'x');
    int calls = 0;
    const QString result = shortenToFit(text, [&](const QString& c) {
        ++calls;
        return c.size() <= 51;
    });
    EXPECT_EQ(result, QString(50, u'x') + ell);
    EXPECT_LE(calls, 9);
}

TEST(MembershipTitleFit, MeasuredWithQtsTextLayout) {
    QFont font;
    font.setPixelSize(15);
    const QString name = QStringLiteral("Residential Pro");
    const QString ws = QStringLiteral("Acme Corporation");
    const qreal fullWidth = QFontMetricsF(font).horizontalAdvance(name) +
                            QFontMetricsF(workspaceFont(font)).horizontalAdvance(QStringLiteral(" (") + ws + u')');

    // The 2 pixels of slack absorb differences between separately measured advances and the joint
    // layout.
    const TitleMeasure wide(font, fullWidth + 2, 1, Qt::LeftToRight);
    EXPECT_EQ(fitMembershipTitle(name, ws, [&](const TitleRuns& r) { return wide.fits(r); }).workspace,
              QStringLiteral(" (Acme Corporation)"));

    const qreal nameWidth = QFontMetricsF(font).horizontalAdvance(name);
    // Room for the whole name and " (…)", but not for the full workspace, so the second step is
    // taken.
    const TitleMeasure narrow(font, nameWidth + 30, 1, Qt::LeftToRight);
    const TitleRuns shortened = fitMembershipTitle(name, ws, [&](const TitleRuns& r) { return narrow.fits(r); });
    EXPECT_EQ(shortened.name, name);
    EXPECT_TRUE(shortened.workspace.endsWith(ell + u')')) << shortened.workspace.toStdString();
    EXPECT_TRUE(narrow.fits(shortened));

    // Two lines let the whole title wrap instead.
    const TitleMeasure twoLines(font, nameWidth + 30, 2, Qt::LeftToRight);
    EXPECT_EQ(fitMembershipTitle(name, ws, [&](const TitleRuns& r) { return twoLines.fits(r); }).workspace,
              QStringLiteral(" (Acme Corporation)"));
}

TEST(MembershipTitleFit, ViewRefitsOnWidth) {
    MembershipTitleText view;
    QFont font;
    font.setPixelSize(15);
    view.setFont(font);
    view.setName(QStringLiteral("Residential Pro"));
    view.setWorkspace(QStringLiteral("Acme Corporation"));
    // Read while the width is still 0, so it is the natural width of the full title.
    const qreal full = view.implicitWidth();
    view.setWidth(full + 1);
    EXPECT_EQ(view.shownText(), QStringLiteral("Residential Pro (Acme Corporation)"));
    // Too narrow for any letter of the name; the view falls back to the minimal form.
    view.setWidth(20);
    EXPECT_EQ(view.shownText(), ell + QStringLiteral(" (") + ell + u')');
    EXPECT_GT(view.implicitHeight(), 0);
    // Less than two lines shows that an overflow line is not counted in the height.
    EXPECT_LT(view.implicitHeight(), 2 * QFontMetricsF(font).height());
}

} // namespace
} // namespace korvane
