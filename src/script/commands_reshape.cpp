// Sequence commands that reshape spectra: smoothing, stacking, conversion between curves
// and maps, appending, cropping, axes, the Q remapping and planes of 3D spectra.

#include "files/binaryio.h"
#include "files/spectrumfile.h"
#include "script/commandfamilies.h"
#include "script/commandsupport.h"
#include "script/commandtable.h"
#include "store/reshape.h"

namespace kestrel {

using namespace commands;

namespace {

spectlist& curves(Interpreteur& it) {
    return it.workspace().liste1D;
}
spectlist& maps(Interpreteur& it) {
    return it.workspace().liste2D;
}

void smooth1DCommand(Interpreteur& it) {
    smooth1D(curves(it), txt(it, 1), num(it, 2), txt(it, 3));
}

void smooth2DCommand(Interpreteur& it) {
    smooth2D(maps(it), txt(it, 1), num(it, 2), txt(it, 3));
}

void concat1D(Interpreteur& it) {
    TimerPause pause(it);
    const CurveSeriesAccess files{[](const std::string& path) { return fileExists(path); },
                                  [](spectre& s, const std::string& path) { openSpectre(s, path); },
                                  [&it](const std::string& line) { logLine(it, line); }};
    concatCurveFiles(curves(it), maps(it), txt(it, 1), txt(it, 2), num(it, 3), num(it, 4),
                     num(it, 5), txt(it, 6), txt(it, 7), files);
}

void concat2DCommand(Interpreteur& it) {
    TimerPause pause(it);
    concat2D(maps(it), txt(it, 1), txt(it, 2), txt(it, 3), it.workspace().notifier);
}

void toRow(Interpreteur& it) {
    TimerPause pause(it);
    curveToRow(curves(it), txt(it, 1), maps(it), txt(it, 2));
}

void toRowY(Interpreteur& it) {
    TimerPause pause(it);
    curveToRowY(curves(it), txt(it, 1), maps(it), txt(it, 2), num(it, 3), txt(it, 4));
}

void toColumn(Interpreteur& it) {
    TimerPause pause(it);
    curveToColumn(curves(it), txt(it, 1), maps(it), txt(it, 2));
}

void appendColCommand(Interpreteur& it) {
    TimerPause pause(it);
    appendColumn(maps(it), txt(it, 1), curves(it), txt(it, 2), it.workspace().notifier);
}

void appendRowCommand(Interpreteur& it) {
    TimerPause pause(it);
    appendRow(maps(it), txt(it, 1), curves(it), txt(it, 2), it.workspace().notifier);
}

void appendRowYCommand(Interpreteur& it) {
    TimerPause pause(it);
    appendRowY(maps(it), txt(it, 1), curves(it), txt(it, 2), num(it, 3), it.workspace().notifier);
}

void resize1DCommand(Interpreteur& it) {
    TimerPause pause(it);
    resize1D(curves(it), txt(it, 1), num(it, 2), num(it, 3), txt(it, 4));
}

void extract1DCommand(Interpreteur& it) {
    TimerPause pause(it);
    extract1D(curves(it), txt(it, 1), num(it, 2), num(it, 3), txt(it, 4));
}

void extract2DCommand(Interpreteur& it) {
    TimerPause pause(it);
    extract2D(maps(it), txt(it, 1), num(it, 2), num(it, 3), num(it, 4), num(it, 5), txt(it, 6));
}

void setX1DCommand(Interpreteur& it) {
    setX1D(curves(it), txt(it, 1), num(it, 2), num(it, 3), txt(it, 4));
}

void setX2DCommand(Interpreteur& it) {
    setX2D(maps(it), txt(it, 1), num(it, 2), num(it, 3), txt(it, 4));
}

void setY2DCommand(Interpreteur& it) {
    setY2D(maps(it), txt(it, 1), num(it, 2), num(it, 3), txt(it, 4));
}

void remapCommand(Interpreteur& it) {
    const QGrid grid{num(it, 3), num(it, 4), num(it, 5), num(it, 6), num(it, 7), num(it, 8)};
    remapAnglesToQ(maps(it), txt(it, 1), num(it, 2), grid, txt(it, 9));
}

void planeCommand(Interpreteur& it) {
    planeOf3D(it.workspace().liste3D, txt(it, 1), maps(it), txt(it, 2), num(it, 3), txt(it, 4));
}

} // namespace

void bindReshapeCommands(CommandTable& t) {
    t.bind({"Smooth1D"}, smooth1DCommand);
    t.bind({"Smooth2D"}, smooth2DCommand);
    t.bind({"concat1D"}, concat1D);
    t.bind({"concat2D"}, concat2DCommand);
    t.bind({"Convert1Dto2Drow"}, toRow);
    t.bind({"Convert1Dto2DrowY"}, toRowY);
    t.bind({"Convert1Dto2Dcol", "Convert1Dto2DcolX"}, toColumn);
    t.bind({"appendCol", "appendColX"}, appendColCommand);
    t.bind({"appendRow"}, appendRowCommand);
    t.bind({"appendRowY"}, appendRowYCommand);
    t.bind({"resize1D"}, resize1DCommand);
    t.bind({"extract1D"}, extract1DCommand);
    t.bind({"extract2D"}, extract2DCommand);
    t.bind({"setX1D"}, setX1DCommand);
    t.bind({"setX2D"}, setX2DCommand);
    t.bind({"setY2D"}, setY2DCommand);
    t.bind({"remap2DtoQxQz"}, remapCommand);
    t.bind({"Spectre3DTo2D"}, planeCommand);
}

} // namespace kestrel
