// kestrel.Workspace and kestrel.SpectrumList.

#include "workspace.h"

#include "common/text.h"
#include "files/session.h"
#include "store/demo.h"
#include "workspace/session.h"
#include "workspace/workspace.h"

#include <algorithm>

namespace kestrel::python {

int SpectrumList::find(const std::string& name) const {
    for (std::size_t n = 0; n < entries.size(); ++n)
        if (equalsNoCase(entries[n].first, name)) return static_cast<int>(n);
    return -1;
}

PythonWorkspace::PythonWorkspace() {
    for (int d = 0; d < 3; ++d) {
        lists[d] = std::make_shared<SpectrumList>();
        lists[d]->dimension = d + 1;
    }
}

namespace {

std::string listName(int dimension) {
    return "the " + std::to_string(dimension) + "D list";
}

std::string nameKey(const py::handle& key) {
    if (!py::isinstance<py::str>(key))
        throw py::type_error("a spectrum's name must be a str, not " + typeName(key));
    return key.cast<std::string>();
}

const spectre& spectrumValue(const py::handle& value, const std::string& name) {
    if (!py::isinstance<spectre>(value))
        throw py::type_error("the value for " + name + " must be a kestrel.Spectrum, not " +
                             typeName(value));
    return value.cast<const spectre&>();
}

void requireRoom(const SpectrumList& list, const std::string& name) {
    if (list.find(name) < 0 && list.entries.size() >= spectlist::kSlots)
        throwValueError(listName(list.dimension) + " is full: it holds " +
                        std::to_string(spectlist::kSlots) + " spectra, as the program's does");
}

// Puts spectrum, already named name, under that name: in place of a spectrum of that name,
// else after the others.
void place(SpectrumList& list, const std::string& name, py::object spectrum) {
    requireRoom(list, name);
    const int at = list.find(name);
    if (at >= 0)
        list.entries[at] = {name, std::move(spectrum)};
    else
        list.entries.emplace_back(name, std::move(spectrum));
}

// ws.list1D[name] = s: the list takes a copy of s named name, as the program's lists take a
// spectrum (the copy shares s's memory until one of them is written).
void setItem(SpectrumList& list, const py::handle& key, const py::handle& value) {
    const std::string name = nameKey(key);
    const spectre& s = spectrumValue(value, "'" + name + "'");
    if (name.empty()) throwValueError("a spectrum of a list needs a name");
    requireRoom(list, name);
    SpectrumPtr copy = copyOfSpectrum(s);
    copy->nom = name;
    place(list, name, wrap(std::move(copy)));
}

py::object getItem(const SpectrumList& list, const py::handle& key) {
    const int at = py::isinstance<py::str>(key) ? list.find(key.cast<std::string>()) : -1;
    if (at < 0) throw py::key_error(py::repr(key).cast<std::string>());
    return list.entries[at].second;
}

void delItem(SpectrumList& list, const py::handle& key) {
    const int at = py::isinstance<py::str>(key) ? list.find(key.cast<std::string>()) : -1;
    if (at < 0) throw py::key_error(py::repr(key).cast<std::string>());
    list.entries.erase(list.entries.begin() + at);
}

py::list namesOf(const SpectrumList& list) {
    py::list names;
    for (const auto& [name, spectrum] : list.entries) names.append(toPython(name));
    return names;
}

py::dict dictOf(const SpectrumList& list) {
    py::dict out;
    for (const auto& [name, spectrum] : list.entries) out[toPython(name)] = spectrum;
    return out;
}

// Pickling: a list as its dimension and a dict name -> Spectrum (a list pickled alone comes
// back as a list of no workspace); a workspace as its three lists.
std::pair<int, py::dict> listState(const SpectrumList& list) {
    return {list.dimension, dictOf(list)};
}

void fill(SpectrumList& list, const py::dict& spectra) {
    for (const auto& [key, value] : spectra) {
        if (!py::isinstance<py::str>(key) || !py::isinstance<spectre>(value))
            throw py::cast_error();
        // Fresh objects of the pickle: taken without a copy.
        place(list, key.cast<std::string>(), py::reinterpret_borrow<py::object>(value));
    }
}

SpectrumListPtr listFromState(const py::tuple& t) {
    if (t.size() != 2) throw py::cast_error();
    auto list = std::make_shared<SpectrumList>();
    list->dimension = t[0].cast<int>();
    if (list->dimension < 1 || list->dimension > 3) throw py::cast_error();
    fill(*list, t[1].cast<py::dict>());
    return list;
}

py::tuple stateOf(const PythonWorkspace& ws) {
    return py::make_tuple(dictOf(*ws.lists[0]), dictOf(*ws.lists[1]), dictOf(*ws.lists[2]));
}

std::unique_ptr<PythonWorkspace> fromState(const py::tuple& t) {
    if (t.size() != 3) throw py::cast_error();
    auto ws = std::make_unique<PythonWorkspace>();
    for (int d = 0; d < 3; ++d) fill(*ws->lists[d], t[d].cast<py::dict>());
    return ws;
}

} // namespace

CopiedIn copyInto(const PythonWorkspace& ws, Workspace& core) {
    CopiedIn given;
    for (int d = 0; d < 3; ++d) {
        spectlist& list = *core.listOfDimension(d + 1);
        for (const auto& [name, object] : ws.lists[d]->entries) {
            auto s = std::make_unique<spectre>(object.cast<const spectre&>());
            s->nom = name;
            const int slot = list.adopt(std::move(s));
            if (slot < 0)
                throwValueError(listName(d + 1) + " of the workspace holds more than " +
                                std::to_string(spectlist::kSlots) + " spectra");
            given.lists[d].push_back({name, stampOf(list, slot)});
        }
    }
    return given;
}

void takeBack(PythonWorkspace& ws, Workspace& core, const CopiedIn& given) {
    for (int d = 0; d < 3; ++d) {
        spectlist& list = *core.listOfDimension(d + 1);
        SpectrumList& mine = *ws.lists[d];
        const std::vector<CopiedIn::Spectrum>& before = given.lists[d];
        const auto wasGiven = [&](const std::string& name) {
            return std::any_of(before.begin(), before.end(),
                               [&](const auto& g) { return equalsNoCase(g.name, name); });
        };
        std::vector<SpectrumList::Entry> after;
        for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            spectre* s = list.at(slot);
            if (!s) continue;
            const SpectrumStamp stamp = stampOf(list, slot);
            const bool unchanged = std::any_of(before.begin(), before.end(),
                                               [&](const auto& g) { return g.stamp == stamp; });
            if (!unchanged) {
                std::string name = s->nom;
                after.emplace_back(std::move(name), wrap(std::make_shared<spectre>(std::move(*s))));
                continue;
            }
            // What the workspace holds under that name now (another thread may have replaced
            // or removed it during the run).
            const int at = mine.find(s->nom);
            if (at >= 0) after.push_back(mine.entries[at]);
        }
        // Spectra other threads added during the run, under names the run neither had nor made.
        for (const SpectrumList::Entry& e : mine.entries) {
            const bool made = std::any_of(after.begin(), after.end(), [&](const auto& a) {
                return equalsNoCase(a.first, e.first);
            });
            if (!made && !wasGiven(e.first)) after.push_back(e);
        }
        mine.entries = std::move(after);
        list.clear();
    }
}

namespace {

std::unique_ptr<PythonWorkspace> madeWorkspace(bool demonstration) {
    auto ws = std::make_unique<PythonWorkspace>();
    if (demonstration) {
        SpectrumLists demo;
        fillDemonstrationSpectra(demo);
        for (int d = 0; d < 3; ++d) {
            spectlist& list = *demo.listOfDimension(d + 1);
            for (int slot = 1; slot <= spectlist::kSlots; ++slot)
                if (spectre* s = list.at(slot)) {
                    const std::string name = s->nom;
                    place(*ws->lists[d], name, wrap(std::make_shared<spectre>(std::move(*s))));
                }
        }
    }
    return ws;
}

} // namespace

py::object newWorkspace(bool demonstration) {
    return py::cast(madeWorkspace(demonstration));
}

namespace {

// Session files, through the HDF helper (each call waits for its child process without the
// GIL). The core workspace of a call holds copies of the spectra; its messages become
// warnings.

void save(const PythonWorkspace& ws, const py::object& pathArg) {
    const std::string path = pathArgument(pathArg);
    MessageRecorder recorder;
    Workspace core;
    copyInto(ws, core);
    withoutGil([&] {
        SessionCall call;
        call.messages = &recorder;
        writeSession(sessionOf(core), path, call);
    });
    warnAbout(recorder.take());
}

SessionContent readSessionFile(const std::string& path, MessageRecorder& recorder) {
    SessionCall call;
    call.messages = &recorder;
    return readSession(path, call);
}

py::object load(const py::object& pathArg) {
    const std::string path = pathArgument(pathArg);
    requireReadableFile(path);
    MessageRecorder recorder;
    Workspace core;
    withoutGil([&] { applySession(core, readSessionFile(path, recorder), SessionMode::Replace); });
    auto ws = std::make_unique<PythonWorkspace>();
    takeBack(*ws, core, CopiedIn{});
    warnAbout(recorder.take());
    return py::cast(std::move(ws));
}

py::list merge(PythonWorkspace& ws, const py::object& pathArg) {
    const std::string path = pathArgument(pathArg);
    requireReadableFile(path);
    MessageRecorder recorder;
    SessionApplied applied;
    {
        py::gil_scoped_release release;
        // Not in the middle of a run on this workspace: the run would put its lists back
        // over the merge.
        const std::lock_guard<std::mutex> lock(ws.running);
        SessionContent content = readSessionFile(path, recorder);
        Workspace core;
        CopiedIn given;
        {
            py::gil_scoped_acquire gil;
            given = copyInto(ws, core);
        }
        applied = applySession(core, std::move(content), SessionMode::Merge);
        py::gil_scoped_acquire gil;
        takeBack(ws, core, given);
    }
    warnAbout(recorder.take());
    py::list left;
    for (const std::string& name : applied.left) left.append(toPython(name));
    if (!applied.left.empty())
        warnAbout({"merge: " + std::to_string(applied.left.size()) +
                   " spectra of the session found no free slot and were not merged"});
    return left;
}

} // namespace

void bindWorkspace(py::module_& m) {
    py::class_<SpectrumList, SpectrumListPtr> list(
        m, "SpectrumList", R"(A spectrum list of a workspace: a mutable mapping name -> Spectrum.

As in the program, a list holds at most 60 spectra, its names are compared without regard to
ASCII case and it keeps its order. list[name] = s stores a copy of s named name (the copy
shares s's memory until one of them is written), in place of a spectrum of that name;
list[name] gives the list's own spectrum, whose changes are the workspace's.)");
    refuseUninitialised<SpectrumList>();
    list.def("__getitem__", &getItem, py::arg("name"))
        .def("__setitem__", &setItem, py::arg("name"), py::arg("spectrum"))
        .def("__delitem__", &delItem, py::arg("name"))
        .def("__len__", [](const SpectrumList& l) { return l.entries.size(); })
        .def(
            "__contains__",
            [](const SpectrumList& l, const py::handle& key) {
                return py::isinstance<py::str>(key) && l.find(key.cast<std::string>()) >= 0;
            },
            py::arg("name"))
        // Over the names of the moment: the list may change meanwhile.
        .def("__iter__", [](const SpectrumList& l) { return py::iter(namesOf(l)); })
        .def("__repr__", [](const SpectrumList& l) {
            return py::str("<kestrel.SpectrumList of {}D spectra {!r}>")
                .format(l.dimension, namesOf(l));
        });

    definePickling(
        m, list, "_spectrum_list_from_state",
        [](const py::object& self) {
            const auto [dimension, spectra] = listState(self.cast<const SpectrumList&>());
            return py::make_tuple(dimension, spectra);
        },
        &listFromState);

    py::class_<PythonWorkspace> ws(
        m, "Workspace",
        R"(Spectrum lists of the program's kind, which run_sequence starts from and changes.

Workspace() has empty lists; Workspace(demonstration=True) holds the demonstration spectra
the program starts with, as run_sequence's own workspace does. list1D, list2D and list3D are
SpectrumLists (mutable mappings name -> Spectrum).)");
    refuseUninitialised<PythonWorkspace>();
    ws.def(py::init(&madeWorkspace), py::kw_only(), py::arg("demonstration") = false)
        .def_property_readonly(
            "list1D", [](const PythonWorkspace& w) { return w.lists[0]; }, "The 1D spectra.")
        .def_property_readonly(
            "list2D", [](const PythonWorkspace& w) { return w.lists[1]; }, "The 2D spectra.")
        .def_property_readonly(
            "list3D", [](const PythonWorkspace& w) { return w.lists[2]; }, "The 3D spectra.")
        .def("save", &save, py::arg("path"),
             R"(Writes the workspace to a session file (HDF5 laid out as NeXus), as the program
saves a session: every spectrum of the three lists with all of its fields, bit for bit.
A file at path is replaced only once the new one is complete. Raises OSError when the file
cannot be written.)")
        .def_static("load", &load, py::arg("path"),
                    R"(A new Workspace holding the spectra of a session file, in their slots.

Raises OSError (FileNotFoundError, ...) when the file cannot be read, is not a session file
of the program or is damaged; nothing is read then.)")
        .def("merge", &merge, py::arg("path"),
             R"(Adds the spectra of a session file to the lists, as the program merges a session:
a spectrum replaces the one of its name, else takes its slot when free, else the lowest free
one. Returns the spectra that found no free slot ("2D name"), also told as a warning; the
lists are left as they were when the file cannot be read. Waits for a run on this workspace
to end.)")
        .def("__repr__", [](const PythonWorkspace& w) {
            return py::str("<kestrel.Workspace: {} 1D, {} 2D and {} 3D spectra>")
                .format(w.lists[0]->entries.size(), w.lists[1]->entries.size(),
                        w.lists[2]->entries.size());
        });
    definePickling(
        m, ws, "_workspace_from_state",
        [](const py::object& self) { return stateOf(self.cast<const PythonWorkspace&>()); },
        &fromState);
}

} // namespace kestrel::python
