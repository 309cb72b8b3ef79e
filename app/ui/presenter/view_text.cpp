/*
 * Flattens a variant into one string by walking gadgets and lists recursively, with scalars at the
 * leaves, and joins the web origin to a page path. Equal strings are meant to stand for equal
 * views, so braces, brackets and length prefixes keep nested values apart.
 */
#include "app/ui/presenter/view_text.h"

#include "app/app_config.h"

#include <QMetaProperty>
#include <QSequentialIterable>

namespace korvane {

namespace {

void appendValueText(QString& out, const QVariant& value) {
    const QMetaType type = value.metaType();
    if (const QMetaObject* meta = type.metaObject(); meta != nullptr && (type.flags() & QMetaType::IsGadget)) {
        out += u'{';
        // Starts at the gadget's own properties; those inherited from a base gadget are not
        // written.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            appendValueText(out, meta->property(i).readOnGadget(value.constData()));
            out += u';';
        }
        out += u'}';
        return;
    }
    // Strings skip this branch to reach the length prefix.
    if (value.canConvert<QVariantList>() && type.id() != QMetaType::QString) {
        out += u'[';
        const QSequentialIterable items = value.value<QSequentialIterable>();
        for (const QVariant& item : items) {
            appendValueText(out, item);
            out += u',';
        }
        out += u']';
        return;
    }
    // Led by its length, so that no text can pass for the separators.
    const QString text = value.toString();
    // "ab" becomes "2:ab", and the list "a", "bc" becomes "[1:a,2:bc,]".
    out += QString::number(text.size()) + u':' + text;
}

} // namespace

QString valueText(const QVariant& value) {
    QString out;
    appendValueText(out, value);
    return out;
}

QString webPage(const QString& path) {
    return QString::fromUtf8(config::webOrigin.data(), static_cast<qsizetype>(config::webOrigin.size())) + path;
}

} // namespace korvane
