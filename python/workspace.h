#pragma once
// kestrel.Workspace: three lists of spectra by name, as the program's workspace holds them,
// that run_sequence starts from and changes. The lists live in Python objects and are only
// touched with the GIL held; a run works on a workspace of the core filled with copies of
// them (sharing their memory until written) and puts its results back at its end.

#include "binding.h"

#include "workspace/changes.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {
class Workspace;
}

namespace kestrel::python {

// A list of the program's kind: at most spectlist::kSlots spectra, names compared without
// regard to ASCII case, in the order of the list.
struct SpectrumList {
    using Entry = std::pair<std::string, py::object>; // the name and its kestrel.Spectrum
    int dimension = 1;
    std::vector<Entry> entries;

    // The index of the entry of that name, or -1.
    int find(const std::string& name) const;
};
using SpectrumListPtr = std::shared_ptr<SpectrumList>;

struct PythonWorkspace {
    PythonWorkspace();
    std::array<SpectrumListPtr, 3> lists; // 1D, 2D, 3D
    // One run at a time on a workspace: a run starts from what the one before left.
    std::mutex running;
};

// What a run was given, to tell what it changed.
struct CopiedIn {
    struct Spectrum {
        std::string name;
        SpectrumStamp stamp; // in the core list, just after the copy
    };
    std::array<std::vector<Spectrum>, 3> lists;
};

// With the GIL held: the spectra of ws into the empty lists of core. ValueError when a list
// holds more spectra than the program's list takes.
CopiedIn copyInto(const PythonWorkspace& ws, Workspace& core);
// With the GIL held: the run's changes into ws. The spectra it made or changed (new Spectrum
// objects) replace those of their names, those it removed are removed; spectra it did not
// change stay the objects they were, and what other threads did to ws meanwhile stays.
void takeBack(PythonWorkspace& ws, Workspace& core, const CopiedIn& given);

// A new Python Workspace; with the demonstration spectra the program starts with when asked.
py::object newWorkspace(bool demonstration);

} // namespace kestrel::python
