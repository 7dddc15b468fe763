#pragma once
// What the parts of the Python module share: the spectrum handle, running core code without
// the GIL, the messages the core shows in boxes, and the translation of its errors.

#include "common/notifier.h"
#include "store/spectre.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::python {

namespace py = pybind11;

// A Python Spectrum owns its spectre through this handle; numpy views of its fields keep the
// Python object, and so the spectre, alive.
using SpectrumPtr = std::shared_ptr<spectre>;

// What circular_sum and small_angle_sum return: a Spectrum that also holds the number of
// points summed into each bin.
struct BinnedSpectrum : spectre {
    std::vector<double> counts;
};

// What an operation reads of a Python spectrum while the GIL is released: a copy sharing all
// of its memory, made while the GIL is held. Another thread may meanwhile change how the
// spectrum holds a field (a field's getter makes it the spectrum's own, or per point: that
// happens with the GIL held); the copy and its memory stay as they were.
inline spectre readingCopy(const spectre& s) {
    return spectre::forReading(s);
}

// Runs f with the GIL released, so that other Python threads run meanwhile.
template <typename F> decltype(auto) withoutGil(F&& f) {
    py::gil_scoped_release release;
    return std::forward<F>(f)();
}

// Runs f with the GIL released when the work is on at least kReleaseGilPoints points, else
// holding it: releasing and taking back the GIL costs about as much as an operation on a
// small spectrum, and other threads lose nothing to a call far shorter than the interpreter's
// switch interval (5 ms).
constexpr std::size_t kReleaseGilPoints = std::size_t(1) << 16;
template <typename F> decltype(auto) withoutGilIfLarge(std::size_t points, F&& f) {
    if (points < kReleaseGilPoints) return std::forward<F>(f)();
    return withoutGil(std::forward<F>(f));
}

// Where the core's message boxes go during one of the module's calls (each call has its own).
class MessageRecorder : public Notifier {
public:
    void show(MessageKind kind, const std::string& title, const std::string& text) override;
    // The texts shown since the last take, in order.
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};
// Turns each message into a Python warning (UserWarning).
void warnAbout(const std::vector<std::string>& messages);

// Installs the exception translation (IoError -> OSError with the file name; other errors of
// the program -> ValueError).
void installErrorHandling(py::module_& m);

// The user's decimal separator, read once when the module is imported: numbers in text files
// and messages use it.
char decimalSeparator();

[[noreturn]] void throwValueError(const std::string& message);
// OSError(error, reason, path): the subclass of the errno (FileNotFoundError for ENOENT,
// PermissionError, IsADirectoryError, ...) with errno, strerror and filename set. An error
// of 0 is taken from what the path is (missing, a folder), else EIO.
[[noreturn]] void throwOsError(int error, const std::string& reason, const std::string& path);
// FileNotFoundError, IsADirectoryError or PermissionError unless path names something
// that is not a folder and that the user may read.
void requireReadableFile(const std::string& path);

// A Python str of UTF-8 text; bytes that are not UTF-8 become U+FFFD instead of failing.
py::str toPython(const std::string& utf8);

// The name of value's type, for messages ("str", "numpy.ndarray").
std::string typeName(const py::handle& value);

// The value of a number argument (anything with __float__ or __index__); TypeError naming
// what for anything else.
double numberArgument(const py::handle& value, const std::string& what);

// The path of a str, bytes or os.PathLike argument, as the bytes the file system sees;
// ValueError for a path holding a NUL.
std::string pathArgument(const py::handle& path);

// A full copy of s (memory shared until written, none that an array of s shows).
SpectrumPtr copyOfSpectrum(const spectre& s);

// The Python Spectrum of a spectrum built by the core; nullptr gives None.
py::object wrap(std::unique_ptr<spectre> s);
py::object wrap(SpectrumPtr s);

// Pickling for every protocol: instances of c reduce to (_unpickle, (factory, stateOf(self))),
// and the module function factory makes an instance from that state; a state that is not one
// (a damaged or foreign pickle) raises ValueError. _unpickle, a plain function of the module,
// is what pickles name (pybind11's own functions cannot be pickled by reference).
void installUnpickler(py::module_& m);
template <typename Class, typename StateOf, typename FromState>
void definePickling(py::module_& m, Class& c, const char* factory, StateOf stateOf,
                    FromState fromState) {
    const std::string what =
        "not the state of a kestrel." + std::string(py::str(c.attr("__name__")));
    m.def(
        factory,
        [fromState, what](const py::tuple& state) {
            try {
                return fromState(state);
            } catch (const py::cast_error&) {
                throw py::value_error(what);
            } catch (const py::index_error&) {
                throw py::value_error(what);
            }
        },
        py::arg("state"), "Makes the object of a pickle's state.");
    const py::object unpickle = m.attr("_unpickle");
    const py::str name(factory);
    c.def("__reduce__", [unpickle, name, stateOf](const py::object& self) {
        return py::make_tuple(unpickle, py::make_tuple(name, stateOf(self)));
    });
}

// An object that Class.__new__ made without running __init__ holds no C++ object yet; pybind11
// would then hand its methods memory never initialised. Using such an object raises TypeError
// instead (also where pybind11 asks for its holder). Called once a class is bound.
inline constexpr const char* kMadeByNewAlone =
    "this object was made by __new__ without __init__: make it by calling its class (or the "
    "function that returns it)";
template <typename T> void refuseUninitialised() {
    py::detail::get_type_info(typeid(T))->operator_new = [](std::size_t) -> void* {
        throw py::type_error(kMadeByNewAlone);
    };
}

void bindSpectrum(py::module_& m);
void bindFiles(py::module_& m);
void bindOperations(py::module_& m);
// numpy's protocols and the operators of kestrel.Spectrum.
void bindArrays(py::module_& m);
void bindWorkspace(py::module_& m);
void bindSequences(py::module_& m);
void bindFit(py::module_& m);
// Makes inspect.signature() work on every function and method of m; called once all of them
// are defined.
void addTextSignatures(py::module_& m);

} // namespace kestrel::python
