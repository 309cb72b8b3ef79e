#pragma once
// The semantic tones of the design system and the colour triple of each.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvane {

namespace KvToneNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(KvTone)
enum class KvTone { success, warning, danger, info, neutral, purple };
Q_ENUM_NS(KvTone)
} // namespace KvToneNs
using KvToneNs::KvTone;

// background, foreground (text and icon) and border of one tone.
class KvToneColors final {
    Q_GADGET
    QML_VALUE_TYPE(kvToneColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)

public:
    QColor background;
    QColor foreground;
    QColor border;
};

// The tone's triple; `iconTile` asks for the icon tile's quieter neutral.
[[nodiscard]] KvToneColors toneColors(KvTone tone, bool iconTile = false);

} // namespace korvane
