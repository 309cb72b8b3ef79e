/*
 * Maps each semantic tone to fixed translucent background, opaque foreground and translucent
 * border colours.
 */
#include "app/ui/components/kv_tone.h"

namespace korvane {

namespace {
// Reads 0xAARRGGBB with its alpha; QColor's plain QRgb constructor would ignore it and turn the
// tints opaque.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}
} // namespace

KvToneColors toneColors(KvTone tone, bool iconTile) {
    switch (tone) {
    case KvTone::success:
        return {argb(0x1A3DBA78), argb(0xFF62D399), argb(0x383DBA78)};
    case KvTone::warning:
        return {argb(0x1AE59A30), argb(0xFFF0B461), argb(0x38E59A30)};
    case KvTone::danger:
        return {argb(0x1AEF4444), argb(0xFFFCA5A5), argb(0x38EF4444)};
    case KvTone::info:
        return {argb(0x1A2B7FFF), argb(0xFF5BA3FF), argb(0x402B7FFF)};
    case KvTone::neutral:
        return {argb(0x0AFFFFFF), argb(iconTile ? 0xFF8893A8 : 0xFFB7BFD0), argb(0x14FFFFFF)};
    case KvTone::purple:
        return {argb(0x1F9B6CFF), argb(0xFFB89BFF), argb(0x3D9B6CFF)};
    }
    // Reached for an integer cast outside the enum; the three colours are then invalid.
    return {};
}

} // namespace korvane
