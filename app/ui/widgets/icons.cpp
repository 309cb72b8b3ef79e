/*
 * Turns an icon's name into pixels. The name leads to an enumerator through the registry's
 * meta-object, the enumerator to inner markup from a JSON asset, and that markup is wrapped into a
 * complete SVG kept per icon and stroke width. renderIcon() recolours a copy of that SVG and
 * rasterises it, and KvIcon does so on each paint. The markup table and the SVG cache are
 * function-local statics that last for the process, and cached entries are not removed.
 */
#include "app/ui/widgets/icons.h"

#include "app/assets/assets.h"
#include "app/base/json.h"
#include "app/theme/tokens.h"

#include <QPainter>
#include <QQmlInfo>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <array>
#include <cmath>

namespace korvane {
namespace {

constexpr std::array icons{
    KvIcons::arrowRight, KvIcons::arrowLeft, KvIcons::chevronRight, KvIcons::chevronDown, KvIcons::search,
    KvIcons::settings,   KvIcons::globe,     KvIcons::server,       KvIcons::check,       KvIcons::x,
    KvIcons::power,      KvIcons::clock,     KvIcons::shieldCheck,  KvIcons::logout,      KvIcons::pin,
    KvIcons::refresh,    KvIcons::lock,      KvIcons::external,     KvIcons::network,     KvIcons::map,
    KvIcons::plus,       KvIcons::shuffle,   KvIcons::history,      KvIcons::eye,         KvIcons::eyeOff,
    KvIcons::clipboard,  KvIcons::layers,    KvIcons::dns,          KvIcons::key,         KvIcons::download,
};

// The markup of every icon from the asset, read once.
const QHash<QString, QString>& innerMarkups() {
    // The initialiser runs on the first call only. If the asset is missing or not a JSON object,
    // the table stays empty for the rest of the run and each icon's markup is empty; there is no
    // second attempt.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        const auto bytes = readAsset(QStringLiteral("icons/kv_icons.json"));
        if (!bytes) {
            return out;
        }
        // The last argument turns exceptions off: malformed text gives a discarded value, which
        // the is_object() check then rejects.
        const Json doc = Json::parse(bytes->cbegin(), bytes->cend(), nullptr, false);
        if (!doc.is_object()) {
            return out;
        }
        for (const auto& [name, markup] : doc.items()) {
            if (markup.is_string()) {
                out.insert(QString::fromStdString(name), QString::fromStdString(markup.get<std::string>()));
            }
        }
        return out;
    }();
    return table;
}

QHash<QString, QString>& cache() {
    static QHash<QString, QString> instance;
    return instance;
}

// The 'g' format drops trailing zeros, so 2 gives "2" and becomes "2.0", while 1.75 stays as it
// is. Exponent forms such as "1e+06" are left alone, since ".0" after the exponent would not be a
// number. Widths that agree to six significant digits share one text and so one cache entry.
QString widthText(qreal width) {
    QString text = QString::number(width, 'g', 6);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Starts at the parent, not the item itself, and stops at the first ancestor whose property exists
// and converts to a colour; property() returns an invalid variant where there is none.
QColor inheritedColor(const QQuickItem* item) {
    for (const QQuickItem* p = item->parentItem(); p != nullptr; p = p->parentItem()) {
        const QVariant value = p->property("kvTextColor");
        if (value.isValid() && value.canConvert<QColor>()) {
            return value.value<QColor>();
        }
    }
    return QColor::fromRgba(palette::text);
}

} // namespace

std::span<const KvIcons> allIcons() {
    return icons;
}

QString iconName(KvIcons icon) {
    // propertyOffset() skips what QObject itself declares, so arrowRight, with value 0, is the
    // registry's first own property. A new icon must take the same place in the enumeration and
    // among the properties, or names shift.
    static const QMetaObject& meta = KvIconsRegistry::staticMetaObject;
    // The registry's properties are the icons in the enumeration's order.
    return QString::fromLatin1(meta.property(meta.propertyOffset() + static_cast<int>(icon)).name());
}

std::optional<KvIcons> iconByName(const QString& name) {
    for (KvIcons icon : icons) {
        if (iconName(icon) == name) {
            return icon;
        }
    }
    return std::nullopt;
}

QString iconInnerMarkup(KvIcons icon) {
    return innerMarkups().value(iconName(icon));
}

QString KvIconCache::key(KvIcons icon, qreal strokeWidth) {
    return iconName(icon) + QLatin1Char('@') + widthText(strokeWidth);
}

const QString& KvIconCache::markup(KvIcons icon, qreal strokeWidth) {
    const QString k = key(icon, strokeWidth);
    auto it = cache().find(k);
    if (it == cache().end()) {
        // The two-argument arg() fills both places in one pass, so a percent sign and digit inside
        // the icon's markup would not be taken for a placeholder.
        const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                                           "fill=\"none\" stroke=\"#000000\" stroke-width=\"%1\" "
                                           "stroke-linecap=\"round\" stroke-linejoin=\"round\">%2</svg>")
                                .arg(widthText(strokeWidth), iconInnerMarkup(icon));
        it = cache().insert(k, svg);
    }
    return *it;
}

bool KvIconCache::contains(const QString& key) {
    return cache().contains(key);
}

qsizetype KvIconCache::size() {
    return cache().size();
}

QImage renderIcon(KvIcons icon, qreal strokeWidth, const QColor& color, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before strokes are blended onto
    // it.
    image.fill(Qt::transparent);
    if (pixels <= 0) {
        return image;
    }
    QString svg = KvIconCache::markup(icon, strokeWidth);
    // Works on a local copy, so the cached SVG stays black and serves any colour. The searched
    // text must match the attribute written by markup() exactly. Red with alpha 128 becomes
    // stroke="#ff0000" stroke-opacity="0.502".
    svg.replace(QStringLiteral("stroke=\"#000000\""), QStringLiteral("stroke=\"%1\" stroke-opacity=\"%2\"")
                                                          .arg(color.name(QColor::HexRgb))
                                                          .arg(QString::number(color.alphaF(), 'f', 3)));
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

KvIcon::KvIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(size_, size_);
    setAntialiasing(true);
}

void KvIcon::setIcon(const QString& icon) {
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    // An unknown name is only warned about: it is still stored and announced, and paint() then
    // draws nothing. An empty name is a silent way to show no icon.
    if (!icon_.isEmpty() && !iconByName(icon_)) {
        qmlWarning(this) << "unknown icon " << icon_;
    }
    emit iconChanged();
    update();
}

void KvIcon::setSize(qreal size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    setImplicitSize(size_, size_);
    emit sizeChanged();
    update();
}

void KvIcon::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void KvIcon::setStrokeWidth(qreal width) {
    if (width == strokeWidth_) {
        return;
    }
    strokeWidth_ = width;
    emit strokeWidthChanged();
    update();
}

QColor KvIcon::effectiveColor() const {
    // An invalid colour means unset, which is what resetColor() stores; a transparent colour is
    // valid and is used as given.
    return color_.isValid() ? color_ : inheritedColor(this);
}

void KvIcon::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // A new parent can change the inherited colour and a new pixel ratio the image's resolution,
    // and neither passes through a setter.
    if (change == ItemParentHasChanged || change == ItemDevicePixelRatioHasChanged) {
        update();
    }
}

void KvIcon::paint(QPainter* painter) {
    const auto icon = iconByName(icon_);
    if (!icon) {
        return;
    }
    const qreal side = std::min({width(), height(), size_});
    const qreal dpr = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that fractional ratios do not lose resolution: a side of 15 at ratio 1.5 is
    // 22.5 and gives 23 pixels.
    const int pixels = static_cast<int>(std::ceil(side * dpr));
    QImage image = renderIcon(*icon, strokeWidth_, effectiveColor(), pixels);
    // Without the ratio, a 40-pixel image made for a side of 20 at ratio 2 would be drawn 40 units
    // wide.
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), image);
}

} // namespace korvane
