#pragma once
// The app's stroke icons (KvIcons) and the item that draws one (KvIcon).
// Each icon is inner SVG markup in a 24 × 24 box (assets/icons/kv_icons.json,
// from tools/ui/build_assets.py); the complete image per icon and stroke
// width is assembled once and kept for the run.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QString>

#include <optional>
#include <span>

namespace korvane {

enum class KvIcons {
    arrowRight,
    arrowLeft,
    chevronRight,
    chevronDown,
    search,
    settings,
    globe,
    server,
    check,
    x,
    power,
    clock,
    shieldCheck,
    logout,
    pin,
    refresh,
    lock,
    external,
    network,
    map,
    plus,
    shuffle,
    history,
    eye,
    eyeOff,
    clipboard,
    layers,
    dns,
    key,
    download
};

// Every icon, in the enumeration's order.
[[nodiscard]] std::span<const KvIcons> allIcons();
[[nodiscard]] QString iconName(KvIcons icon);
[[nodiscard]] std::optional<KvIcons> iconByName(const QString& name);

// The inner markup of an icon, or empty when the asset lacks it.
[[nodiscard]] QString iconInnerMarkup(KvIcons icon);

// The process-wide cache of finished markup, keyed "name@width" with the
// width written with at least one decimal ("check@2.0", "check@1.8").
class KvIconCache final {
public:
    KvIconCache() = delete;
    [[nodiscard]] static QString key(KvIcons icon, qreal strokeWidth);
    // The complete SVG for the icon at the stroke width, assembled on first use.
    [[nodiscard]] static const QString& markup(KvIcons icon, qreal strokeWidth);
    [[nodiscard]] static bool contains(const QString& key);
    [[nodiscard]] static qsizetype size();
};

// The icon drawn at `pixels` square in `color`: the markup's black stroke
// becomes the colour (and its alpha the stroke opacity) before rendering.
[[nodiscard]] QImage renderIcon(KvIcons icon, qreal strokeWidth, const QColor& color, int pixels);

// Draws an icon `size` × `size`, scaled to fit and centred. Without `color`
// it takes the `kvTextColor` property of the nearest ancestor that has one
// (components that set a text colour for their content declare it), else #F5F7FA.
class KvIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor RESET resetColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
public:
    explicit KvIcon(QQuickItem* parent = nullptr);

    [[nodiscard]] QString icon() const { return icon_; }
    void setIcon(const QString& icon);
    [[nodiscard]] qreal size() const { return size_; }
    void setSize(qreal size);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    void resetColor() { setColor(QColor()); }
    [[nodiscard]] qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);

    // The colour it draws in: its own, else the inherited one.
    [[nodiscard]] QColor effectiveColor() const;

    void paint(QPainter* painter) override;

signals:
    void iconChanged();
    void sizeChanged();
    void colorChanged();
    void strokeWidthChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QString icon_;
    qreal size_ = 20;
    QColor color_;
    qreal strokeWidth_ = 2;
};

// QML's KvIcons.power etc.: the names KvIcon.icon takes.
class KvIconsRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KvIcons)
    QML_SINGLETON
    Q_PROPERTY(QString arrowRight READ arrowRight CONSTANT)
    Q_PROPERTY(QString arrowLeft READ arrowLeft CONSTANT)
    Q_PROPERTY(QString chevronRight READ chevronRight CONSTANT)
    Q_PROPERTY(QString chevronDown READ chevronDown CONSTANT)
    Q_PROPERTY(QString search READ search CONSTANT)
    Q_PROPERTY(QString settings READ settings CONSTANT)
    Q_PROPERTY(QString globe READ globe CONSTANT)
    Q_PROPERTY(QString server READ server CONSTANT)
    Q_PROPERTY(QString check READ check CONSTANT)
    Q_PROPERTY(QString x READ x CONSTANT)
    Q_PROPERTY(QString power READ power CONSTANT)
    Q_PROPERTY(QString clock READ clock CONSTANT)
    Q_PROPERTY(QString shieldCheck READ shieldCheck CONSTANT)
    Q_PROPERTY(QString logout READ logout CONSTANT)
    Q_PROPERTY(QString pin READ pin CONSTANT)
    Q_PROPERTY(QString refresh READ refresh CONSTANT)
    Q_PROPERTY(QString lock READ lock CONSTANT)
    Q_PROPERTY(QString external READ external CONSTANT)
    Q_PROPERTY(QString network READ network CONSTANT)
    Q_PROPERTY(QString map READ map CONSTANT)
    Q_PROPERTY(QString plus READ plus CONSTANT)
    Q_PROPERTY(QString shuffle READ shuffle CONSTANT)
    Q_PROPERTY(QString history READ history CONSTANT)
    Q_PROPERTY(QString eye READ eye CONSTANT)
    Q_PROPERTY(QString eyeOff READ eyeOff CONSTANT)
    Q_PROPERTY(QString clipboard READ clipboard CONSTANT)
    Q_PROPERTY(QString layers READ layers CONSTANT)
    Q_PROPERTY(QString dns READ dns CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString download READ download CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QString arrowRight() { return QStringLiteral("arrowRight"); }
    [[nodiscard]] static QString arrowLeft() { return QStringLiteral("arrowLeft"); }
    [[nodiscard]] static QString chevronRight() { return QStringLiteral("chevronRight"); }
    [[nodiscard]] static QString chevronDown() { return QStringLiteral("chevronDown"); }
    [[nodiscard]] static QString search() { return QStringLiteral("search"); }
    [[nodiscard]] static QString settings() { return QStringLiteral("settings"); }
    [[nodiscard]] static QString globe() { return QStringLiteral("globe"); }
    [[nodiscard]] static QString server() { return QStringLiteral("server"); }
    [[nodiscard]] static QString check() { return QStringLiteral("check"); }
    [[nodiscard]] static QString x() { return QStringLiteral("x"); }
    [[nodiscard]] static QString power() { return QStringLiteral("power"); }
    [[nodiscard]] static QString clock() { return QStringLiteral("clock"); }
    [[nodiscard]] static QString shieldCheck() { return QStringLiteral("shieldCheck"); }
    [[nodiscard]] static QString logout() { return QStringLiteral("logout"); }
    [[nodiscard]] static QString pin() { return QStringLiteral("pin"); }
    [[nodiscard]] static QString refresh() { return QStringLiteral("refresh"); }
    [[nodiscard]] static QString lock() { return QStringLiteral("lock"); }
    [[nodiscard]] static QString external() { return QStringLiteral("external"); }
    [[nodiscard]] static QString network() { return QStringLiteral("network"); }
    [[nodiscard]] static QString map() { return QStringLiteral("map"); }
    [[nodiscard]] static QString plus() { return QStringLiteral("plus"); }
    [[nodiscard]] static QString shuffle() { return QStringLiteral("shuffle"); }
    [[nodiscard]] static QString history() { return QStringLiteral("history"); }
    [[nodiscard]] static QString eye() { return QStringLiteral("eye"); }
    [[nodiscard]] static QString eyeOff() { return QStringLiteral("eyeOff"); }
    [[nodiscard]] static QString clipboard() { return QStringLiteral("clipboard"); }
    [[nodiscard]] static QString layers() { return QStringLiteral("layers"); }
    [[nodiscard]] static QString dns() { return QStringLiteral("dns"); }
    [[nodiscard]] static QString key() { return QStringLiteral("key"); }
    [[nodiscard]] static QString download() { return QStringLiteral("download"); }
};

} // namespace korvane
