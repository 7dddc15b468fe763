#include "script/commandsupport.h"

#include "common/errors.h"
#include "common/numbers.h"

#include <algorithm>
#include <climits>

namespace kestrel::commands {

std::string joinedTexts(const Interpreteur& it, int first) {
    std::string text;
    for (int slot = first; slot <= Interpreteur::kArgs; ++slot) text += it.argtxt[slot];
    return text;
}

void warnOfIgnoredArguments(Interpreteur& it, const char* command) {
    if (it.ignoredArguments.empty()) return;
    logLine(it, std::string("!!ATTENTION : ") + command +
                    " : arguments au-delà du dixième ignorés : " + it.ignoredArguments);
}

int roundedInt(double v) {
    return static_cast<int>(std::clamp<std::int64_t>(roundEven(v), INT_MIN, INT_MAX));
}

spectlist* exactList(Interpreteur& it, long double dim) {
    Workspace& ws = it.workspace();
    if (dim == 1) return &ws.liste1D;
    if (dim == 2) return &ws.liste2D;
    if (dim == 3) return &ws.liste3D;
    return nullptr;
}

spectlist* roundedList(Interpreteur& it, long double dim) {
    const std::int64_t d = roundEven(static_cast<double>(dim));
    return d >= 1 && d <= 3 ? it.workspace().listOfDimension(static_cast<int>(d)) : nullptr;
}

void logLine(Interpreteur& it, const std::string& text) {
    it.workspace().log.logLine(text);
}

std::string numberText(const Interpreteur& it, double v) {
    return formatGeneral(v, it.workspace().decimalSeparator);
}

bool hasRoomFor(const spectlist& list, const std::string& name) {
    if (list.indexOf(name) >= 0) return true;
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
        if (!list.at(slot)) return true;
    return false;
}

std::unique_ptr<spectre> newSpectre(const std::string& name, int nx, int ny, int nz) {
    auto s = std::make_unique<spectre>();
    s->resize(nx, ny, nz);
    s->nom = name;
    s->reset();
    return s;
}

void storeResult(Interpreteur& it, const std::string& variable, double value) {
    if (variable.empty()) {
        logLine(it, numberText(it, value));
        return;
    }
    if (!it.parser().setVariable(variable, value))
        throw EvarError("nom de variable non valide : " + variable);
}

TimerPause::TimerPause(Interpreteur& it)
    : host_(it.host()), wasActive_(host_.timerActive()), exceptions_(std::uncaught_exceptions()) {
    host_.stopTimer();
}

TimerPause::~TimerPause() {
    if (wasActive_ && std::uncaught_exceptions() == exceptions_) host_.startTimer();
}

} // namespace kestrel::commands
