#include "files/session.h"

#include "common/atomicfile.h"
#include "common/errors.h"
#include "files/binaryio.h"
#include "store/spectlist.h"

#include <cstring>
#include <filesystem>

namespace kestrel {

namespace {

namespace fs = std::filesystem;

void putField(WireWriter& out, const Field& f) {
    out.number(static_cast<std::uint64_t>(f.layout()));
    switch (f.layout()) {
    case FieldLayout::Constant: {
        const double v = f.constant();
        out.doubles(&v, 1);
        break;
    }
    case FieldLayout::Axis:
        out.doubles(f.axis().data(), f.axis().size());
        break;
    case FieldLayout::PerPoint:
        out.doubles(f.perPointData(), f.size());
        break;
    }
}

void putField(WireWriter& out, const WireField& f) {
    out.number(static_cast<std::uint64_t>(f.layout));
    out.doubles(f.values.data(), f.values.size());
}

WireField getField(WireReader& in) {
    WireField f;
    const std::uint64_t layout = in.number();
    if (layout > static_cast<std::uint64_t>(FieldLayout::Constant))
        throw IoError("the session", "a field has an unknown layout");
    f.layout = static_cast<FieldLayout>(layout);
    f.values = in.doubles();
    return f;
}

void putSizes(WireWriter& out, std::int64_t a, std::int64_t b, std::int64_t c) {
    out.number(static_cast<std::uint64_t>(a));
    out.number(static_cast<std::uint64_t>(b));
    out.number(static_cast<std::uint64_t>(c));
}

std::int32_t getInt(WireReader& in) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(in.number()));
}

// Gives f the sizes of the spectrum and the values that passed, in their layout.
void fillField(Field& f, const WireField& w, std::size_t ni, std::size_t nj, std::size_t nk,
               const char* what, const std::string& path) {
    const std::size_t points = ni * nj * nk;
    f.assign(ni, nj, nk, 0.0);
    auto wrong = [&] {
        return IoError(path, std::string("field ") + what + " does not fit the sizes " +
                                 std::to_string(ni) + " x " + std::to_string(nj) + " x " +
                                 std::to_string(nk));
    };
    switch (w.layout) {
    case FieldLayout::Constant:
        if (w.values.size() != 1) throw wrong();
        f.assign(ni, nj, nk, w.values[0]);
        return;
    case FieldLayout::Axis:
        if (f.along() == AxisOf::None || w.values.size() != f.axisLength()) throw wrong();
        f.assignAxis(w.values.data());
        return;
    case FieldLayout::PerPoint:
        if (w.values.size() != points) throw wrong();
        if (points) std::copy(w.values.begin(), w.values.end(), f.overwrite());
        return;
    }
}

} // namespace

std::string rawName(const expcond& c) {
    std::string raw(1, static_cast<char>(c.nameLength));
    raw.append(c.nameBytes, sizeof c.nameBytes);
    return raw;
}

std::string SessionContent::stateText(const std::string& name, const std::string& fallback) const {
    for (const auto& [n, text] : state)
        if (n == name) return text;
    return fallback;
}

bool validStateName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

void putSessionState(WireWriter& out, const std::vector<std::pair<std::string, std::string>>& s) {
    out.number(s.size());
    for (const auto& [name, text] : s) {
        out.text(name);
        out.text(text);
    }
}

std::vector<std::pair<std::string, std::string>> getSessionState(WireReader& in) {
    std::vector<std::pair<std::string, std::string>> s;
    const std::uint64_t n = in.number();
    for (std::uint64_t k = 0; k < n; ++k) {
        std::string name = in.text();
        std::string text = in.text();
        s.emplace_back(std::move(name), std::move(text));
    }
    return s;
}

void putSessionSpectrum(WireWriter& out, int dimension, int slot, const spectre& s) {
    out.number(static_cast<std::uint64_t>(dimension));
    out.number(static_cast<std::uint64_t>(slot));
    putSizes(out, s.nx, s.ny, s.nz);
    out.text(s.nom);
    out.text(s.com);
    out.text(s.typX);
    out.text(s.typY);
    out.text(s.typZ);
    out.real(s.moniteur);
    putSizes(out, s.curi, s.curj, s.curk);
    out.number(s.conds.size());
    for (const expcond& c : s.conds) {
        out.text(rawName(c));
        out.real(c.value);
    }
    putField(out, s.mon);
    putField(out, s.x);
    putField(out, s.y);
    putField(out, s.lt);
    out.doubles(s.z.data(), s.z.size());
    if (s.hasVariance())
        out.doubles(s.variance.data(), s.variance.size());
    else
        out.doubles(nullptr, 0);
}

void putSessionSpectrum(WireWriter& out, const WireSpectrum& s) {
    out.number(static_cast<std::uint64_t>(s.dimension));
    out.number(static_cast<std::uint64_t>(s.slot));
    putSizes(out, s.nx, s.ny, s.nz);
    out.text(s.nom);
    out.text(s.com);
    out.text(s.typX);
    out.text(s.typY);
    out.text(s.typZ);
    out.real(s.moniteur);
    putSizes(out, s.curi, s.curj, s.curk);
    out.number(s.conds.size());
    for (const auto& [name, value] : s.conds) {
        out.text(name);
        out.real(value);
    }
    putField(out, s.mon);
    putField(out, s.x);
    putField(out, s.y);
    putField(out, s.lt);
    out.doubles(s.z.data(), s.z.size());
    out.doubles(s.variance.data(), s.variance.size());
}

WireSpectrum getSessionSpectrum(WireReader& in) {
    WireSpectrum s;
    s.dimension = getInt(in);
    s.slot = getInt(in);
    s.nx = getInt(in);
    s.ny = getInt(in);
    s.nz = getInt(in);
    s.nom = in.text();
    s.com = in.text();
    s.typX = in.text();
    s.typY = in.text();
    s.typZ = in.text();
    s.moniteur = in.real();
    s.curi = getInt(in);
    s.curj = getInt(in);
    s.curk = getInt(in);
    const std::uint64_t n = in.number();
    for (std::uint64_t k = 0; k < n; ++k) {
        std::string name = in.text();
        const double value = in.real();
        s.conds.emplace_back(std::move(name), value);
    }
    s.mon = getField(in);
    s.x = getField(in);
    s.y = getField(in);
    s.lt = getField(in);
    s.z = in.doubles();
    s.variance = in.doubles();
    return s;
}

spectre spectrumOf(const WireSpectrum& w, const std::string& path) {
    if (w.dimension < 1 || w.dimension > 3 || w.slot < 1 || w.slot > spectlist::kSlots)
        throw IoError(path, "spectrum \"" + w.nom + "\" has no place in the lists (list " +
                                std::to_string(w.dimension) + ", slot " + std::to_string(w.slot) +
                                ")");
    if (!spectre::validSizes(w.nx, w.ny, w.nz))
        throw IoError(path, "spectrum \"" + w.nom + "\" has impossible sizes");
    int perPoint = w.variance.empty() ? 1 : 2;
    for (const WireField* f : {&w.mon, &w.x, &w.y, &w.lt})
        perPoint += f->layout == FieldLayout::PerPoint;
    requireMemoryFor(w.nx, w.ny, w.nz, perPoint);

    spectre s;
    s.nx = w.nx;
    s.ny = w.ny;
    s.nz = w.nz;
    s.nom = w.nom;
    s.com = w.com;
    s.typX = w.typX;
    s.typY = w.typY;
    s.typZ = w.typZ;
    s.moniteur = w.moniteur;
    s.curi = w.curi;
    s.curj = w.curj;
    s.curk = w.curk;
    for (const auto& [raw, value] : w.conds) {
        if (raw.size() != kRawNameBytes)
            throw IoError(path, "a condition of \"" + w.nom + "\" has a damaged name");
        expcond c;
        c.nameLength = static_cast<std::uint8_t>(raw[0]);
        std::memcpy(c.nameBytes, raw.data() + 1, sizeof c.nameBytes);
        c.value = value;
        s.conds.push_back(c);
    }
    const auto ni = static_cast<std::size_t>(w.nx);
    const auto nj = static_cast<std::size_t>(w.ny);
    const auto nk = static_cast<std::size_t>(w.nz);
    fillField(s.mon, w.mon, ni, nj, nk, "mon", path);
    fillField(s.x, w.x, ni, nj, nk, "x", path);
    fillField(s.y, w.y, ni, nj, nk, "y", path);
    fillField(s.lt, w.lt, ni, nj, nk, "lt", path);
    if (w.z.size() != ni * nj * nk)
        throw IoError(path, "field z of \"" + w.nom + "\" does not fit its sizes");
    s.z.assign(w.z.data(), w.z.size());
    if (!w.variance.empty()) {
        if (w.variance.size() != w.z.size())
            throw IoError(path, "the variance of \"" + w.nom + "\" does not fit its sizes");
        s.variance.assign(w.variance.data(), w.variance.size());
    }
    return s;
}

void writeSession(const SessionContent& content, const std::string& path, const SessionCall& c) {
    for (const auto& [name, text] : content.state)
        if (!validStateName(name)) throw IoError(path, "bad session state name \"" + name + "\"");
    std::uint64_t bytes = 0;
    for (const SessionSpectrum& e : content.spectra) bytes += 8 * e.s.size();
    ReplacementFile out(path);
    std::error_code ec;
    HelperCall call;
    call.path = path;
    call.writing = true;
    call.timeLimitSeconds = hdfTimeLimit(bytes);
    call.waiter = c.waiter;
    call.messages = c.messages;
    runHdfHelper(call, HelperTask::WriteSession, [&](WireWriter& w) {
        w.text(fs::absolute(out.temp(), ec).string());
        w.text(path);
        putSessionState(w, content.state);
        w.number(content.spectra.size());
        for (const SessionSpectrum& e : content.spectra)
            putSessionSpectrum(w, e.dimension, e.slot, e.s);
    });
    out.commit();
}

SessionContent readSession(const std::string& path, const SessionCall& c) {
    requireRegularFile(path);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    HelperCall call;
    call.path = path;
    call.timeLimitSeconds = hdfTimeLimit(ec ? 0 : size);
    call.waiter = c.waiter;
    call.messages = c.messages;
    const MappedFile answer = runHdfHelper(call, HelperTask::ReadSession, [&](WireWriter& w) {
        w.text(fs::absolute(path, ec).string());
    });
    WireReader in(answer.bytes(), path);
    SessionContent content;
    content.state = getSessionState(in);
    const std::uint64_t n = in.number();
    for (std::uint64_t k = 0; k < n; ++k) {
        const WireSpectrum w = getSessionSpectrum(in);
        content.spectra.push_back({w.dimension, w.slot, spectrumOf(w, path)});
    }
    return content;
}

} // namespace kestrel
