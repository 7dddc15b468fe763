#include "store/lists.h"

namespace kestrel {

spectlist liste3D;
spectlist liste2D;
spectlist liste1D;
std::string repdepart;

spectlist* listOfDimension(int dim) {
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

} // namespace kestrel
