#pragma once
// A plan's name with its team workspace, fitted to the width: the full title,
// else the workspace shortened, else the name shortened before " (…)".
// Measured with Qt's own text layout and painted from the same layout, so
// what was measured is what is drawn.

#include <QFont>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace korvane {

// The shown title in two runs: the name in the title's style, the workspace
// run (" (…)" and the like, empty without a workspace) in the muted style.
struct TitleRuns {
    QString name;
    QString workspace;
    friend bool operator==(const TitleRuns&, const TitleRuns&) = default;
};

// True when the runs, laid out at the available width, fit.
using TitleFits = std::function<bool(const TitleRuns&)>;

// The longest prefix of `text` in whole grapheme clusters, right-trimmed and
// followed by "…", for which `fits` holds (just "…" when none does).
[[nodiscard]] QString shortenToFit(const QString& text, const std::function<bool(const QString&)>& fits);

// The three-step fit; `workspace` empty means the title has no workspace part.
[[nodiscard]] TitleRuns fitMembershipTitle(const QString& name, const QString& workspace, const TitleFits& fits);

// The fonts of the two runs: the workspace run at weight 400 and 0.8 times
// the title's size.
[[nodiscard]] QFont workspaceFont(const QFont& titleFont);

// Measures candidates against a width and a line limit.
class TitleMeasure final {
public:
    TitleMeasure(QFont titleFont, qreal width, int maxLines, Qt::LayoutDirection direction);
    [[nodiscard]] bool fits(const TitleRuns& runs) const;

private:
    QFont titleFont_;
    QFont workspaceFont_;
    qreal width_;
    int maxLines_;
    Qt::LayoutDirection direction_;
};

// The view: MembershipTitleText { name; workspace; font; color; maxLines }.
class MembershipTitleText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    Q_PROPERTY(QString workspace READ workspace WRITE setWorkspace NOTIFY inputsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY inputsChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY inputsChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY shownChanged)

public:
    explicit MembershipTitleText(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    [[nodiscard]] const QString& name() const { return name_; }
    void setName(const QString& name);
    [[nodiscard]] const QString& workspace() const { return workspace_; }
    void setWorkspace(const QString& workspace);
    [[nodiscard]] QFont font() const { return font_; }
    void setFont(const QFont& font);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] int maxLines() const { return maxLines_; }
    void setMaxLines(int maxLines);
    // The runs joined, as drawn (for tests and the accessible description).
    [[nodiscard]] QString shownText() const { return runs_.name + runs_.workspace; }

signals:
    void inputsChanged();
    void shownChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void refit();

    QString name_;
    QString workspace_;
    QFont font_;
    QColor color_{0xF5F7FA};
    int maxLines_ = 1;
    TitleRuns runs_;
};

} // namespace korvane
