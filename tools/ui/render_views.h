#pragma once
// The views that korvane_render knows. A file in tools/ui/views/ adds one
// with a namespace-scope registration:
//
//   const korvane::render::ViewRegistration scaffold{{
//       .name = "scaffold",
//       .description = "A page scaffold over the atmosphere",
//       .states = {"idle", "connected"},          // the first is the default
//       .load = [](korvane::testing::QmlRender& render, const korvane::render::Request& request) {
//           return render.loadSnippet(..., request.size);
//       },
//   }};
//
// `load` builds the view in `request.state` (fixtures go into render.keep()
// or render.setScope()); the tool then settles it and writes the PNG.

#include "app/ui/testing/qml_render.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace korvane::render {

struct Request {
    QString state;
    QSize size;
};

struct View {
    QString name;
    QString description;
    QStringList states;
    std::function<bool(testing::QmlRender&, const Request&)> load;
};

[[nodiscard]] std::vector<View>& views();
[[nodiscard]] const View* findView(const QString& name);

struct ViewRegistration {
    explicit ViewRegistration(View view);
};

} // namespace korvane::render
