#pragma once
// Two texts the presenters make: the text of every value a view shows, to
// tell whether it must rebuild, and the address of a page of the service's
// web site.

#include <QString>
#include <QVariant>

namespace korvane {

// Every value a gadget (or a list of gadgets) shows, as text: two values
// that give the same text show the same.
[[nodiscard]] QString valueText(const QVariant& value);

// The full address of a page of the service's web site ("/privacy-policy").
[[nodiscard]] QString webPage(const QString& path);

} // namespace korvane
