#pragma once
// Opening web pages (the service's pages, as a rule) in the user's browser,
// with a snack bar when the platform refuses; and whether purchase links show.

#include "app/ui/presenter/view_text.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <functional>

namespace korvane {

// Purchase and renewal links are always offered.
inline constexpr bool showPurchaseLinks = true;

// Asks the platform to open a URL outside the app; true when it did.
using UrlOpener = std::function<bool(const QUrl&)>;

// Replaces the opener (QDesktopServices by default); an empty one restores it.
void setUrlOpener(UrlOpener opener);

// Opens `url`; when that fails and `context` has a snack-bar host, hides the
// snack bar now shown and shows "Couldn't open {url}" for 3 s.
void openExternal(const QObject* context, const QString& url);

// QML's Links.openExternal(item, url), Links.webPage(path) and Links.showPurchaseLinks.
class Links final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showPurchaseLinks READ purchaseLinks CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static bool purchaseLinks() { return showPurchaseLinks; }
    Q_INVOKABLE static void openExternal(QObject* context, const QString& url) { korvane::openExternal(context, url); }
    // The full address of a page of the service's web site ("/privacy-policy").
    Q_INVOKABLE static QString webPage(const QString& path) { return korvane::webPage(path); }
};

} // namespace korvane
