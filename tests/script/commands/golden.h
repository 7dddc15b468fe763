#pragma once
// Golden sequence cases: a .seq file whose comment lines (";" first) carry the fixture
// and the expected outcome, run headless through the executor.
//
// Directives (one per comment line, ";" then the keyword). A comment line with a blank
// after its ";" (or nothing at all) is prose. Any other comment line must be one of these
// directives with its words, and prose must not begin with a directive's keyword: the case
// is refused, naming the line, rather than a mistyped expectation passing unchecked.
//   ;demo                           fill the lists with the demonstration spectra first
//   ;given DIM NAME NX NY NZ [DESC]  put a spectrum into list DIM (1D, 2D or 3D)
//   ;expect DIM NAME [NX NY NZ] [DESC]   the spectrum must exist and match
//   ;absent DIM NAME                 the list must hold no spectrum of that name
//   ;log TEXT                        the log lines of the run, in order, exactly
//   ;message TEXT                    the notifier's messages, in order, exactly
//   ;var NAME VALUE                  a parser variable after the run
//   ;fails TEXT                      the run is suspended with a message beginning so
//   ;file PATH                       a file written by the run; its lines follow as
//   ;| LINE                          one directive each (CR LF line ends)
//   ;nofile PATH                     no file at PATH after the run
//   ;write FORMAT DIM NAME PATH      before the run, save that spectrum as FORMAT
//                                    (spectre, kora, old, ascii, nexus) at PATH
//   ;separator C                     the locale's decimal separator during the run
//   ;fill DIM COUNT                  before the run, COUNT 1-point spectra fill1, fill2, ...
//   ;hadas PATH VALUE                before the run, a HADAS text of 65536 lines VALUE
//   ;d17 PATH                        before the run, a D17 text whose value n is n mod 1000
// A DESC (spectrum description) is a list of: x|y|z|lt|mon followed by one number per point (index
// order;
// "*" in an expectation matches anything), "grid" (x = i, y = j), "moniteur M",
// "typX T", "typY T", "typZ T", "com TEXT-TO-END", "cond NAME VALUE", "nocond NAME",
// "zall V" (every z), "at I J FIELD V" (one point of plane 0).
// "$DIR" anywhere is replaced by the case's temporary folder.

#include <ostream>
#include <string>
#include <vector>

namespace kestrel::golden {

struct Case {
    std::string name;
    std::string path;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.path; }
};

// The .seq files of the folder, sorted by name.
std::vector<Case> casesIn(const std::string& folder);

// Runs one case; returns the list of mismatches (empty when it passed).
std::vector<std::string> runCase(const std::string& path, const std::string& tempDir);

} // namespace kestrel::golden
