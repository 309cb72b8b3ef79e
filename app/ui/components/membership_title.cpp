/*
 * Fits a name and an optional workspace suffix into a width and a line limit, then paints the
 * result. Setters and width changes lead to refit, which tries candidates through
 * fitMembershipTitle and TitleMeasure and keeps the winner in runs_. Painting does not fit again:
 * it lays out the stored runs with the same helper, so font, width, line limit and direction have
 * to be the ones refit used, or the drawn text would break elsewhere than the measured text.
 */
#include "app/ui/components/membership_title.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace korvane {

namespace {

const QString ellipsis = QStringLiteral("\u2026");
const QColor mutedGrey(0x8893A8);

QString rightTrimmed(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    text.truncate(end);
    return text;
}

// Offsets after each grapheme cluster, so prefix k is text.left(ends[k - 1]).
std::vector<qsizetype> clusterEnds(const QString& text) {
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the last boundary, so empty text gives an empty vector.
    while (finder.toNextBoundary() > 0) {
        ends.push_back(finder.position());
    }
    return ends;
}

// A QFont holds its size in pixels or in points and reports -1 for the other. Points are converted
// by the screen's density: 12 pt at 96 dpi is 12 * 96 / 72 = 16 pixels.
qreal pixelSize(const QFont& font) {
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    if (font.pointSizeF() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        return font.pointSizeF() * dpi / 72.0;
    }
    return 15;
}

// Lays out the runs at `width` (unbounded when not positive), stopping one
// line past `maxLines` since more is never needed to decide.
void layOut(QTextLayout& layout, const TitleRuns& runs, const QFont& titleFont, const QFont& wsFont, qreal width,
            int maxLines, Qt::LayoutDirection direction) {
    // Both runs form one string, so the workspace wraps on from the name; the format range below
    // counts in UTF-16 units from the name's end.
    layout.setText(runs.name + runs.workspace);
    layout.setFont(titleFont);
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    if (!runs.workspace.isEmpty()) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(runs.name.size());
        range.length = static_cast<int>(runs.workspace.size());
        range.format.setFont(wsFont);
        range.format.setForeground(mutedGrey);
        layout.setFormats({range});
    }
    layout.beginLayout();
    qreal y = 0;
    for (int i = 0; i <= maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // A line given no width takes the whole text, which is how refit obtains the natural
        // width.
        if (width > 0) {
            line.setLineWidth(width);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

// Binary search over the number of clusters kept, which needs `fits` to be monotone: if a prefix
// fits, shorter ones must too. Counts above `high` are known to fail, and `low` is either 0 or
// known to fit.
QString shortenToFit(const QString& text, const std::function<bool(const QString&)>& fits) {
    const std::vector<qsizetype> ends = clusterEnds(text);
    const auto candidate = [&](qsizetype k) {
        return k == 0 ? ellipsis : rightTrimmed(text.left(ends[static_cast<size_t>(k - 1)])) + ellipsis;
    };
    qsizetype low = 0;
    qsizetype high = static_cast<qsizetype>(ends.size());
    while (low < high) {
        // Rounds up so the range always shrinks: with low 3 and high 4, rounding down would test 3
        // again and never end.
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(candidate(mid))) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // With low still 0 this is the bare ellipsis, which was never passed to `fits`.
    return candidate(low);
}

TitleRuns fitMembershipTitle(const QString& name, const QString& workspace, const TitleFits& fits) {
    // `fits` is not consulted here; paint elides an overlong plain name itself.
    if (workspace.isEmpty()) {
        return {name, {}};
    }
    const auto wrapped = [](const QString& ws) { return QStringLiteral(" (") + ws + u')'; };
    const TitleRuns full{name, wrapped(workspace)};
    if (fits(full)) {
        return full;
    }
    // The narrowest workspace form decides which part is cut: if it fits beside the whole name,
    // only the workspace has to shrink.
    const QString elided = wrapped(ellipsis);
    if (fits({name, elided})) {
        const QString ws = shortenToFit(workspace, [&](const QString& c) { return fits({name, wrapped(c)}); });
        return {name, wrapped(ws)};
    }
    // The result may still be too wide, since even "… (…)" is returned when nothing fits.
    const QString shortName = shortenToFit(name, [&](const QString& c) { return fits({c, elided}); });
    return {shortName, elided};
}

QFont workspaceFont(const QFont& titleFont) {
    QFont f = titleFont;
    f.setWeight(QFont::Normal);
    // Set in points because setPixelSize takes whole pixels and would drop fractions such as 14 *
    // 0.8 = 11.2. A 15 pixel title gives 12 pixels, or 9 pt at 96 dpi.
    f.setPointSizeF(
        pixelSize(titleFont) * 0.8 * 72.0 /
        (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0));
    return f;
}

// workspaceFont_ is built from the member, as the parameter has been moved from by then;
// titleFont_ must therefore stay declared before it.
TitleMeasure::TitleMeasure(QFont titleFont, qreal width, int maxLines, Qt::LayoutDirection direction)
    : titleFont_(std::move(titleFont)),
      workspaceFont_(workspaceFont(titleFont_)),
      width_(width),
      maxLines_(std::max(1, maxLines)),
      direction_(direction) {}

bool TitleMeasure::fits(const TitleRuns& runs) const {
    QTextLayout layout;
    layOut(layout, runs, titleFont_, workspaceFont_, width_, maxLines_, direction_);
    if (layout.lineCount() > maxLines_) {
        return false;
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        // Wrapping cannot split a cluster wider than the line, so the line count alone is not
        // enough. The small tolerance absorbs rounding.
        if (layout.lineAt(i).naturalTextWidth() > width_ + 1e-6) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- view

MembershipTitleText::MembershipTitleText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    font_.setFamily(QStringLiteral("Geist"));
    font_.setPixelSize(15);
    font_.setWeight(QFont::DemiBold);
    // The setters only emit; this direct connection refits before they return, so implicit size
    // and shownText are current at once.
    connect(this, &MembershipTitleText::inputsChanged, this, &MembershipTitleText::refit);
}

void MembershipTitleText::setName(const QString& name) {
    if (name != name_) {
        name_ = name;
        emit inputsChanged();
    }
}

void MembershipTitleText::setWorkspace(const QString& workspace) {
    if (workspace != workspace_) {
        workspace_ = workspace;
        emit inputsChanged();
    }
}

void MembershipTitleText::setFont(const QFont& font) {
    if (font != font_) {
        font_ = font;
        emit inputsChanged();
    }
}

void MembershipTitleText::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit inputsChanged();
    }
}

void MembershipTitleText::setMaxLines(int maxLines) {
    // Clamped before the comparison, so passing 0 to a view already at 1 emits nothing.
    maxLines = std::max(1, maxLines);
    if (maxLines != maxLines_) {
        maxLines_ = maxLines;
        emit inputsChanged();
    }
}

void MembershipTitleText::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Height is ignored because refit sets the implicit height, which may itself change the
    // geometry.
    if (newGeometry.width() != oldGeometry.width()) {
        refit();
    }
}

void MembershipTitleText::refit() {
    const QFont wsFont = workspaceFont(font_);
    const Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    {
        QTextLayout natural;
        layOut(natural, {name_, workspace_.isEmpty() ? QString() : QStringLiteral(" (") + workspace_ + u')'}, font_,
               wsFont, 0, 1, direction);
        // Taken from the unbounded full title, so it does not depend on the current width. Without
        // an explicit width this can resize the item and re-enter refit, which ends because the
        // value is then unchanged.
        setImplicitWidth(std::ceil(natural.lineCount() > 0 ? natural.lineAt(0).naturalTextWidth() : 0));
    }
    TitleRuns runs{name_, {}};
    // Before the item has a width the title is kept whole instead of being shortened to nothing.
    if (width() > 0) {
        const TitleMeasure measure(font_, width(), maxLines_, direction);
        runs = fitMembershipTitle(name_, workspace_, [&](const TitleRuns& r) { return measure.fits(r); });
    } else if (!workspace_.isEmpty()) {
        runs.workspace = QStringLiteral(" (") + workspace_ + u')';
    }
    QTextLayout shown;
    layOut(shown, runs, font_, wsFont, width(), maxLines_, direction);
    qreal height = 0;
    // The layout may hold one line more than allowed; it must not add to the height.
    for (int i = 0; i < std::min(shown.lineCount(), maxLines_); ++i) {
        height += shown.lineAt(i).height();
    }
    setImplicitHeight(std::ceil(height));
    if (runs != runs_) {
        runs_ = runs;
        emit shownChanged();
    }
    // Needed even when the runs are unchanged, since a new colour or font alone also calls for a
    // repaint.
    update();
}

void MembershipTitleText::paint(QPainter* painter) {
    const QFont wsFont = workspaceFont(font_);
    QTextLayout layout;
    layOut(layout, runs_, font_, wsFont, width(), maxLines_, QGuiApplication::layoutDirection());
    // Colours the name only; the workspace run carries its own grey in the layout format.
    painter->setPen(color_);
    const int lines = std::min(layout.lineCount(), maxLines_);
    const bool cut = layout.lineCount() > maxLines_;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (cut && i == lines - 1 && runs_.workspace.isEmpty()) {
            // A plain name longer than its lines ends in an ellipsis; a fitted
            // title with a workspace is clipped instead.
            painter->setFont(font_);
            // Takes everything from this line's start, not just its wrapped part, so elidedText
            // sees the overflow and adds the ellipsis.
            const QString rest = runs_.name.mid(line.textStart());
            const QString elided = QFontMetricsF(font_).elidedText(rest, Qt::ElideRight, width());
            // drawText expects the baseline while line.y() is the line's top, hence the ascent.
            painter->drawText(QPointF(line.x(), line.y() + line.ascent()), elided);
            break;
        }
        line.draw(painter, QPointF(0, 0));
    }
}

} // namespace korvane
