#pragma once
// What the program and the HDF helper tell each other about NeXus files: what a read takes
// from a file, and what a save puts in one, with their encodings (see hdfwire.h). The
// program's side builds spectra from the one and the other from spectra; the helper's side
// (nexusread.h, nexuswrite.h) reads and writes the files.

#include "files/hdfwire.h"
#include "store/fields.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class spectre;

// A spectrum as read from a file: z[(i * ny + j) * nz + k], ny = nz = 1 for 1D, nz = 1 for
// 2D; lt holds the nz coordinates of a 3D spectrum.
struct NexusSpectrumData {
    bool twoD = false;
    int nx = 0;
    int ny = 1;
    int nz = 1;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> lt;
    // Held as a spectrum holds it, so that a read hands the values over without a copy.
    Values z;
    // The standard deviation of each z, in z's order; empty when the file holds none.
    std::vector<double> sigma;
    std::string unitsX;
    std::string unitsY;
};

enum class NexusLayout { Program, Nox };

// What the NeXus readers take from a file.
struct NexusContent {
    NexusSpectrumData data;
    std::optional<std::string> title; // the entry's "title"
    std::optional<double> monitor;    // the entry's "monitor/integral"
    // Members passed over because the NeXus API cannot hold their names ("entry/abc…").
    std::vector<std::string> skipped;
    // The NXdata group read ("entry1/data1"), where the reader chooses among several.
    std::string group;
    // The signal's real-valued attributes (the conditions a save writes), in order.
    std::vector<std::pair<std::string, double>> conditions;
    // What the reader made of the file that the user may want to know ("X from 751 bin edges").
    std::vector<std::string> notes;
};

// An NXdata group of a file and the shape of its signal in the file's order (empty when it
// has none).
struct NexusDataGroup {
    std::string path;
    std::vector<std::uint64_t> shape;
    bool signal = false;
};

// Every NXdata group of a file's NXentry groups, with the shape of its signal in the file's
// order (as h5py gives it); the group a read without an entry reads (empty when none has
// data to read); the members passed over for their long names.
struct NexusGroups {
    std::vector<NexusDataGroup> groups;
    std::string chosen;
    std::vector<std::string> skipped;
};

// Program-level compression codes (nxSetCompress of the access layer).
enum NexusCompressionCode : int {
    kCompressNone = 0,
    kCompressRunLength = 1,
    kCompressHuffman = 3,
    kCompressDeflate = 4,
};

// A compression code, the number of values above which a new dataset is compressed, and the
// deflate level.
struct NexusCompression {
    int code = kCompressNone;
    long long threshold = 0;
    int level = 6;
};

// What a save stores: sizes, texts and conditions of the spectrum, and its values in the
// program's orientation, z[i * ny + j] of the plane k = 0. On the helper's side the arrays
// lie in the request's memory.
struct SavedSpectrum {
    int nx = 0, ny = 0, nz = 0;
    std::string typX, typY, com;
    double moniteur = 0;
    std::vector<std::pair<std::string, double>> conds; // in order, unnamed ones left out
    std::span<const double> x, y, z;                   // y empty for a curve
    std::span<const double> sigma; // the standard deviation of each z; empty without a variance
    bool twoD() const { return ny > 1; }
};

void putContent(WireWriter& out, const NexusContent& c);
NexusContent getContent(WireReader& in);

void putDataGroups(WireWriter& out, const NexusGroups& groups);
NexusGroups getDataGroups(WireReader& in);

// Writes what a save of s stores (the plane k = 0, the axes of its first row and column).
void putSaved(WireWriter& out, const spectre& s);
SavedSpectrum getSaved(WireReader& in);

void putCompression(WireWriter& out, const NexusCompression& c);
NexusCompression getCompression(WireReader& in);

} // namespace kestrel
