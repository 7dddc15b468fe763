#include "views/viewselections.h"

namespace kestrel {

ViewSelections& viewSelections() {
    static ViewSelections selections;
    return selections;
}

void publishCurveCursor(bool red, double x) {
    (red ? viewSelections().curveRed : viewSelections().curveBlue) = x;
}

void publishMapBox(const std::string& spectrum, const CursorCoordinates& box) {
    viewSelections().mapBox = box;
    viewSelections().mapBoxSpectrum = spectrum;
}

void publishMapMask(const std::string& name) {
    viewSelections().mapMask = name;
}

} // namespace kestrel
