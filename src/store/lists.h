#pragma once
// The three spectrum lists of a workspace: liste1D for curves, liste2D for maps, liste3D for
// stacks of maps. Windows, commands and readers find spectra by name in the list of the right
// dimension.

#include "store/spectlist.h"

namespace kestrel {

struct SpectrumLists {
    spectlist liste1D;
    spectlist liste2D;
    spectlist liste3D;

    // The list of a dimension (1, 2 or 3); nullptr for any other number.
    spectlist* listOfDimension(int dim);
    const spectlist* listOfDimension(int dim) const;
};

} // namespace kestrel
