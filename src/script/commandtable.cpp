#include "script/commandtable.h"

#include "common/text.h"

#include <stdexcept>
#include <string>

namespace kestrel {

const std::array<std::string_view, CommandTable::kNames>& CommandTable::names() {
    static const std::array<std::string_view, kNames> list = {
        // spectra and files
        "clearspectre", "addspectre", "delSpectre1D", "addSpectre1D", "subSpectre1D",
        "multSpectre1D", "divSpectre1D", "scalAddSpectre1D", "scalSubSpectre1D",
        "scalMultSpectre1D", "scalDivSpectre1D", "del1D", "add1D", "sub1D", "mult1D", "div1D",
        "scalAdd1D", "scalSub1D", "scalMult1D", "scalDiv1D", "sqrt1D", "Smooth1D", "Smooth2D",
        "delSpectre2D", "addSpectre2D", "subSpectre2D", "multSpectre2D", "divSpectre2D",
        "scalAddSpectre2D", "scalSubSpectre2D", "scalMultSpectre2D", "scalDivSpectre2D",
        "NormMoniSpectre2D", "del2D", "add2D", "sub2D", "mult2D", "div2D", "scalAdd2D", "scalSub2D",
        "scalMult2D", "scalDiv2D", "sqrt2D", "ProjectionHSpectre2D", "ProjectionVSpectre2D",
        "ProjH", "ProjV", "IntegraleSpectre1D", "IntegraleSpectre2D", "SommeCirculaireSpectre2D",
        "SommeDNPA", "MasqueSecteur", "Barycentre2D", "SetExpCond", "SetComment", "readspectre2D",
        "lectureFichierHADAS", "openspectre", "openNeXuS", "SaveSpectre", "openKORA", "concat1D",
        "concat2D", "extract2D", "extract1D", "Convert1Dto2Drow", "Convert1Dto2DrowY",
        "Convert1Dto2Dcol", "Convert1Dto2DcolX", "appendCol", "appendColX", "appendRow",
        "appendRowY", "resize1D", "saveToASCII1D", "saveToASCII2D", "setX1D", "setX2D", "setY2D",
        "remap2DtoQxQz", "del3D", "add3D", "IntegraleSpectre3D", "ReadMoni3D", "Spectre3DTo2D",
        "ReadLAMPD17", "FFT", "Module", "LineCut", "SetPoisson",
        // acquisition, variables and log
        "addpt", "addpoint1D", "addcomment", "delay", "Setstring", "Settab", "IEInit", "IELaunch",
        "IEGetLongArray", "IESendLongArray", "IEGetArray1D", "IEGetArray2D",
        // fitting
        "Fit"};
    return list;
}

CommandTable::CommandTable() {
    rows_.reserve(kNames);
    for (std::string_view n : names()) rows_.push_back({n, {}});
}

void CommandTable::bind(std::initializer_list<std::string_view> names,
                        const CommandHandler& handler) {
    for (std::string_view n : names) {
        bool found = false;
        for (Row& r : rows_) {
            if (equalsNoCase(r.name, n)) {
                r.handler = handler;
                found = true;
            }
        }
        if (!found)
            throw std::logic_error("not a command of the sequence language: " + std::string(n));
    }
}

const CommandHandler* CommandTable::find(std::string_view name) const {
    for (const Row& r : rows_)
        if (equalsNoCase(r.name, name)) return r.handler ? &r.handler : nullptr;
    return nullptr;
}

} // namespace kestrel
