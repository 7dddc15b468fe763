#pragma once
// The one place that knows how and in which order the start-up windows are created.

#include "gui/windowregistry.h"

namespace kestrel {

class Tprincipalform;

// Creates every start-up window after the main window, in the program's fixed order.
void createStartupWindows(Tprincipalform* principal);

// A new additional 1D graph or 2D map window, or nullptr while that kind does not exist.
QWidget* createAdditional1D(Tprincipalform* principal);
QWidget* createAdditional2D(Tprincipalform* principal);

} // namespace kestrel
