#pragma once
// Call once before loading a view: keeps the Korvane module's static plugin
// in the link, so that "import Korvane" finds its types.

namespace korvane {

void importKorvaneModule();

} // namespace korvane
