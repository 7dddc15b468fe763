#pragma once
// The program's three spectrum lists and its start folder. They live for the whole run.

#include "store/spectlist.h"

#include <string>

namespace kestrel {

extern spectlist liste1D;
extern spectlist liste2D;
extern spectlist liste3D;

// The list of a dimension (1, 2 or 3); nullptr for any other number.
spectlist* listOfDimension(int dim);

// The working folder at start-up followed by '/', where help pages are looked up first.
extern std::string repdepart;

} // namespace kestrel
