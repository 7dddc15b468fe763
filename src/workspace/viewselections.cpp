#include "workspace/viewselections.h"

namespace kestrel {

void publishCurveCursor(ViewSelections& v, bool red, double x) {
    (red ? v.curveRed : v.curveBlue) = x;
}

void publishMapBox(ViewSelections& v, const std::string& spectrum, const CursorCoordinates& box) {
    v.mapBox = box;
    v.mapBoxSpectrum = spectrum;
}

void publishMapMask(ViewSelections& v, const std::string& name) {
    v.mapMask = name;
}

} // namespace kestrel
