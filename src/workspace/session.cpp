#include "workspace/session.h"

#include "workspace/workspace.h"

#include <charconv>
#include <memory>
#include <optional>
#include <sstream>

namespace kestrel {

namespace {

using State = std::vector<std::pair<std::string, std::string>>;

// Shortest text that reads back as the same double (NaN and infinities included).
std::string exact(double v) {
    char buffer[40];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return {buffer, r.ptr};
}

std::vector<double> numbersOf(const std::string& text) {
    std::vector<double> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        double v = 0;
        const auto r = std::from_chars(text.data() + at, text.data() + end, v);
        if (r.ec != std::errc() || r.ptr != text.data() + end) return {};
        out.push_back(v);
        at = end + 1;
    }
    return out;
}

std::string key(const char* name) {
    return std::string(sessionstate::kSelections) + name;
}

void putSelections(const ViewSelections& v, State& state) {
    if (v.curveRed) state.emplace_back(key("curve_red"), exact(*v.curveRed));
    if (v.curveBlue) state.emplace_back(key("curve_blue"), exact(*v.curveBlue));
    if (v.mapBox) {
        const CursorCoordinates& b = *v.mapBox;
        state.emplace_back(key("map_box"),
                           exact(b.x1) + ' ' + exact(b.y1) + ' ' + exact(b.x2) + ' ' + exact(b.y2));
    }
    state.emplace_back(key("map_box_spectrum"), v.mapBoxSpectrum);
    state.emplace_back(key("map_mask"), v.mapMask);
    std::string exponents;
    for (const int e : v.curveExponents) {
        if (!exponents.empty()) exponents += ' ';
        exponents += std::to_string(e);
    }
    state.emplace_back(key("curve_exponents"), exponents);
}

// Texts that do not read as they were written are passed over: the rest of the session is
// still worth having.
void getSelections(const SessionContent& c, ViewSelections& v) {
    auto one = [&](const char* name) -> std::optional<double> {
        const std::vector<double> n = numbersOf(c.stateText(key(name)));
        if (n.size() != 1) return std::nullopt;
        return n[0];
    };
    v.curveRed = one("curve_red");
    v.curveBlue = one("curve_blue");
    const std::vector<double> box = numbersOf(c.stateText(key("map_box")));
    if (box.size() == 4)
        v.mapBox = CursorCoordinates{box[0], box[1], box[2], box[3]};
    else
        v.mapBox.reset();
    v.mapBoxSpectrum = c.stateText(key("map_box_spectrum"));
    v.mapMask = c.stateText(key("map_mask"));
    const std::vector<double> exponents = numbersOf(c.stateText(key("curve_exponents")));
    if (exponents.size() == kCurveSlots)
        for (int k = 0; k < kCurveSlots; ++k) {
            const double e = exponents[static_cast<std::size_t>(k)];
            if (e >= 1 && e <= 31)
                v.curveExponents[static_cast<std::size_t>(k)] = static_cast<int>(e);
        }
}

} // namespace

bool isWorkspaceState(const std::string& name) {
    return name == sessionstate::kExperimentFolder || name == sessionstate::kLogName ||
           name.rfind(sessionstate::kSelections, 0) == 0;
}

State sessionState(const Workspace& ws) {
    State state;
    state.emplace_back(sessionstate::kExperimentFolder, ws.log.folder());
    state.emplace_back(sessionstate::kLogName, ws.log.currentName());
    putSelections(ws.selections, state);
    return state;
}

SessionContent sessionOf(const Workspace& ws, State extra) {
    SessionContent c;
    for (int d = 1; d <= 3; ++d) {
        const spectlist& list = *ws.listOfDimension(d);
        for (int slot = 1; slot <= spectlist::kSlots; ++slot)
            if (const spectre* s = list.at(slot)) c.spectra.push_back({d, slot, *s});
    }
    c.state = sessionState(ws);
    for (auto& entry : extra) c.state.push_back(std::move(entry));
    return c;
}

void saveSession(Workspace& ws, const std::string& path, State extra, HelperWaiter* waiter) {
    SessionCall call;
    call.waiter = waiter;
    call.messages = &ws.notifier;
    writeSession(sessionOf(ws, std::move(extra)), path, call);
}

SessionApplied applySession(Workspace& ws, SessionContent content, SessionMode mode) {
    SessionApplied applied;
    if (mode == SessionMode::Replace) {
        ws.liste1D.clear();
        ws.liste2D.clear();
        ws.liste3D.clear();
    }
    for (SessionSpectrum& e : content.spectra) {
        spectlist& list = *ws.listOfDimension(e.dimension);
        const std::string name = e.s.nom;
        auto s = std::make_unique<spectre>(std::move(e.s));
        int slot = list.indexOf(name);
        if (slot > 0)
            list.removeAt(slot);
        else if (!list.at(e.slot))
            slot = e.slot;
        if (slot > 0 ? list.placeAt(slot, std::move(s)) : list.adopt(std::move(s)) > 0)
            ++applied.placed;
        else
            applied.left.push_back(std::to_string(e.dimension) + "D " + name);
    }
    getSelections(content, ws.selections);
    return applied;
}

void restoreSessionLog(Workspace& ws, const SessionContent& content) {
    const std::string folder = content.stateText(sessionstate::kExperimentFolder);
    const std::string name = content.stateText(sessionstate::kLogName);
    if (folder.empty() || name.empty()) return;
    if (folder == ws.log.folder() && name == ws.log.currentName()) return;
    ws.log.start(folder, name);
}

} // namespace kestrel
