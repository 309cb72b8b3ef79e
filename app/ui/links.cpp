/*
 * Opens a URL through a replaceable opener, or the desktop's when none is set, and reports failure
 * in a snack bar if the context has a host.
 */
#include "app/ui/links.h"

#include "app/i18n/i18n.h"
#include "app/ui/snack_bars.h"

#include <QDesktopServices>

#include <utility>

namespace korvane {
namespace {

UrlOpener& opener() {
    static UrlOpener instance;
    return instance;
}

} // namespace

void setUrlOpener(UrlOpener o) {
    opener() = std::move(o);
}

void openExternal(const QObject* context, const QString& url) {
    SnackBarHost* host = SnackBarHost::of(context);
    const QUrl parsed(url, QUrl::StrictMode);
    bool opened = false;
    // Text that fails strict parsing or has no scheme reaches no opener and counts as a failure.
    if (parsed.isValid() && !parsed.scheme().isEmpty()) {
        opened = opener() ? opener()(parsed) : QDesktopServices::openUrl(parsed);
    }
    if (opened || host == nullptr) {
        return;
    }
    host->hideCurrent();
    host->show(trf(QStringLiteral("Couldn't open {url}"), {{QStringLiteral("url"), url}}), 3000);
}

} // namespace korvane
