#pragma once
// Session files: every spectrum of the three lists with all of its fields and texts, and the
// named texts that describe the rest of the work (experiment folder, log name, what the
// windows show, the script pages), in one HDF5 file laid out as NeXus. The program asks the
// HDF helper to write and read them (see hdfhelper.h); the file layout is in sessionhdf5.h.
//
// A session keeps every value as it is held: a field's layout (per point, axis or constant)
// and each double's bits, NaN and infinities included, so a session read back compares equal
// bit for bit with what was saved.

#include "files/hdfhelper.h"
#include "store/spectre.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class Notifier;

// One spectrum of a session and where it stood.
struct SessionSpectrum {
    int dimension = 1; // the list: 1, 2 or 3
    int slot = 1;      // 1..spectlist::kSlots
    spectre s;
};

struct SessionContent {
    std::vector<SessionSpectrum> spectra;
    // Named texts of the work, in order; names are letters, digits, '_' and '.'.
    std::vector<std::pair<std::string, std::string>> state;

    // The text of that name, or fallback.
    std::string stateText(const std::string& name, const std::string& fallback = {}) const;
};

struct SessionCall {
    HelperWaiter* waiter = nullptr; // nullptr: block
    Notifier* messages = nullptr;   // nullptr: stderr
};

// Writes the session to path, replacing a file there only once the whole session is written.
// Throws IoError naming path.
void writeSession(const SessionContent& content, const std::string& path,
                  const SessionCall& call = {});

// Reads a session file. A file that is not a session of this program, or that is damaged,
// throws IoError naming path and what is wrong.
SessionContent readSession(const std::string& path, const SessionCall& call = {});

// True when the name may name a state text.
bool validStateName(const std::string& name);

// What passes between the program and the helper. A field is its layout and its values: one
// value for a constant, the axis values for an axis, every point's value otherwise.
// A condition's name as it is held: its length byte, then its 20 name bytes.
constexpr std::size_t kRawNameBytes = 21;
std::string rawName(const expcond& c);

struct WireField {
    FieldLayout layout = FieldLayout::Constant;
    std::span<const double> values;
};

struct WireSpectrum {
    int dimension = 1, slot = 1;
    std::int32_t nx = 0, ny = 0, nz = 0;
    std::string nom, com, typX, typY, typZ;
    double moniteur = 0;
    std::int32_t curi = 0, curj = 0, curk = 0;
    std::vector<std::pair<std::string, double>> conds; // raw names (rawName)
    WireField mon, x, y, lt;
    std::span<const double> z;
    std::span<const double> variance; // empty while unknown
};

void putSessionState(WireWriter& out, const std::vector<std::pair<std::string, std::string>>& s);
std::vector<std::pair<std::string, std::string>> getSessionState(WireReader& in);
void putSessionSpectrum(WireWriter& out, int dimension, int slot, const spectre& s);
void putSessionSpectrum(WireWriter& out, const WireSpectrum& s);
// The spans of the result point into what in reads.
WireSpectrum getSessionSpectrum(WireReader& in);
// A spectrum of what passed; throws IoError naming path when the values do not fit the sizes.
spectre spectrumOf(const WireSpectrum& w, const std::string& path);

} // namespace kestrel
