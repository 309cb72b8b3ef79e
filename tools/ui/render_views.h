#pragma once
// The views that korvane_render knows. A file in tools/ui/views/ adds one
// with a namespace-scope registration:
//
//   const korvane::render::ViewRegistration scaffoldView{{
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
#include <memory>
#include <vector>

namespace korvane::testing {
class PresenterWorld;
}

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

// Loads `qml` over a world with an active membership, kept by the render,
// and waits until its controller has handled what the view asked for.
// False without an active membership or when the view does not load.
[[nodiscard]] bool showWorld(testing::QmlRender& render, std::unique_ptr<testing::PresenterWorld> world,
                             const QByteArray& qml, QSize size);

} // namespace korvane::render
