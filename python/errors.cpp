// Messages and errors of the core, as Python sees them.

#include "binding.h"

#include "common/errors.h"
#include "common/notifier.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::python {

void MessageRecorder::show(MessageKind, const std::string& title, const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(title.empty() ? text : title + ": " + text);
}

std::vector<std::string> MessageRecorder::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(messages_, {});
}

void warnAbout(const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw py::error_already_set();
}

void throwValueError(const std::string& message) {
    throw py::value_error(message);
}

namespace {

// The errno that tells what is wrong with path when the failed call did not say: that of
// stat (ENOENT for a path or folder that is missing), EISDIR for a folder, EIO for everything
// else (a file that ends too early, a library that could not write).
int errnoFromPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : EIO;
}

// OSError(errno, reason, filename): Python makes it the subclass of the errno
// (FileNotFoundError, PermissionError, IsADirectoryError, ...), and its text is
// "[Errno N] reason: 'path'".
void setOsError(int error, const std::string& reason, const std::string& path) {
    if (error == 0) error = errnoFromPath(path);
    PyObject* name =
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
    if (!name) return;
    const py::object args =
        py::make_tuple(error, toPython(reason), py::reinterpret_steal<py::object>(name));
    PyErr_SetObject(PyExc_OSError, args.ptr());
}

void setValueError(const std::string& message) {
    PyErr_SetObject(PyExc_ValueError, toPython(message).ptr());
}

} // namespace

void throwOsError(int error, const std::string& reason, const std::string& path) {
    setOsError(error, reason, path);
    throw py::error_already_set();
}

void requireReadableFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        throwOsError(error, std::strerror(error), path);
    }
    if (S_ISDIR(st.st_mode)) throwOsError(EISDIR, std::strerror(EISDIR), path);
    if (::access(path.c_str(), R_OK) != 0) {
        const int error = errno;
        throwOsError(error, std::strerror(error), path);
    }
}

py::str toPython(const std::string& utf8) {
    PyObject* s =
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

std::string typeName(const py::handle& value) {
    return Py_TYPE(value.ptr())->tp_name;
}

double numberArgument(const py::handle& value, const std::string& what) {
    const double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(what + " must be a number, not " + typeName(value));
    }
    return d;
}

std::string pathArgument(const py::handle& path) {
    // The bytes the file system sees: str (encoded as os.fsencode does), bytes and
    // os.PathLike alike.
    const py::object bytes = py::module_::import("os").attr("fsencode")(path);
    std::string out = bytes.cast<std::string>();
    // The system would read the path only up to the null byte: another file.
    if (out.find('\0') != std::string::npos)
        throw py::value_error("embedded null byte in the path");
    return out;
}

void installErrorHandling(py::module_&) {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const IoError& e) {
            setOsError(e.errorNumber(), e.reason(), e.path());
        } catch (const MemoryError& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        } catch (const KestrelError& e) {
            // Contents or arguments the program refuses: a text that is not a number, an
            // expression the parser rejects, an FFT length that is not a power of two.
            setValueError(e.what());
        } catch (const std::length_error& e) {
            setValueError(e.what());
        } catch (const py::cast_error& e) {
            // pybind11's words for the holder of an object that __new__ made alone.
            if (std::string_view(e.what()).find("non-held to held instance") ==
                std::string_view::npos)
                throw;
            PyErr_SetString(PyExc_TypeError, kMadeByNewAlone);
        }
    });
}

} // namespace kestrel::python
