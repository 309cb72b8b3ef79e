/*
 * Turns a window width into a size class, a narrow flag and a page margin; each bound is
 * exclusive, so exactly 600 is already medium with margin 28.
 */
#include "app/ui/widgets/layout.h"

namespace korvane::layoutx {

SizeClass sizeClass(qreal width) {
    if (width < 600) {
        return SizeClass::compact;
    }
    if (width < 1024) {
        return SizeClass::medium;
    }
    return SizeClass::expanded;
}

bool isNarrow(qreal width) {
    return width < 340;
}

qreal pagePadding(qreal width) {
    if (width < 340) {
        return 14;
    }
    if (width < 400) {
        return 18;
    }
    if (width < 600) {
        return 22;
    }
    return 28;
}

} // namespace korvane::layoutx
