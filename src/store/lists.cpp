#include "store/lists.h"

namespace kestrel {

spectlist* SpectrumLists::listOfDimension(int dim) {
    switch (dim) {
    case 1:
        return &liste1D;
    case 2:
        return &liste2D;
    case 3:
        return &liste3D;
    default:
        return nullptr;
    }
}

const spectlist* SpectrumLists::listOfDimension(int dim) const {
    return const_cast<SpectrumLists*>(this)->listOfDimension(dim);
}

} // namespace kestrel
