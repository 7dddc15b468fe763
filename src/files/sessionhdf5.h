#pragma once
// The HDF helper's side of session files (see session.h), written with the HDF5 C API.
//
// Layout, readable by any HDF5 or NeXus viewer:
//   /                      NX_class "NXroot", kestrel_session = 1 (the layout's version),
//                          default: the first entry
//   /session               NX_class "NXcollection": one text dataset per state text
//   /1D_<slot>, /2D_<slot>, /3D_<slot>
//                          NX_class "NXentry", one per spectrum of that list and slot, with the
//                          attributes name, slot, sizes (nx, ny, nz), cursor (curi, curj,
//                          curk), monitor, comment, type_x, type_y, type_z, default "data"
//                          and a dataset title
//     data                 NX_class "NXdata", signal "z", axes: the coordinate datasets that
//                          are axes of z (else ".")
//       z                  every point (i, j, k) in index order, shaped (nx*ny*nz) for a curve,
//                          (nx, ny*nz) for a map and (nx, ny, nz) for a volume
//       variance, errors   when the variance of z is known: it, and its square root (the
//                          standard deviation, for viewers), shaped as z
//       mon, x, y, lt      attribute layout: "points" (shaped as z), "axis" (one value per
//                          column, row or plane) or "constant" (one value)
//     conditions           NX_class "NXcollection": names (text, for reading), values, and
//                          raw (the names as held, kRawNameBytes each)
// A text holding no NUL byte is a variable-length string, otherwise a fixed-length one of its
// exact bytes; UTF-8 when it is valid UTF-8. Doubles are stored as IEEE 64-bit little-endian
// numbers, every bit kept.

#include "files/hdfwire.h"

#include <string>

namespace kestrel {

// Reads the rest of a write request (the state texts, then the spectra) and writes the file
// at temp; path names the file in the errors. Throws IoError.
void writeSessionHdf5(WireReader& request, const std::string& temp, const std::string& path);

// Reads a session file into the answer: the state texts, the number of spectra, then each.
// A file that is not a session, or is damaged, throws IoError naming path.
void readSessionHdf5(const std::string& path, WireWriter& answer);

} // namespace kestrel
