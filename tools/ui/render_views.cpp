#include "tools/ui/render_views.h"

#include <utility>

namespace korvane::render {

std::vector<View>& views() {
    static std::vector<View> all;
    return all;
}

const View* findView(const QString& name) {
    for (const View& view : views()) {
        if (view.name == name)
            return &view;
    }
    return nullptr;
}

ViewRegistration::ViewRegistration(View view) {
    views().push_back(std::move(view));
}

} // namespace korvane::render
