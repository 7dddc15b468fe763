// Messages and errors of the core, as Python sees them.

#include "binding.h"

#include "common/errors.h"
#include "common/notifier.h"

#include <filesystem>
#include <new>
#include <stdexcept>

namespace kestrel::python {

namespace {

thread_local std::vector<std::string> messages;

// The module's calls run on the caller's thread, so each thread keeps the messages of its
// own calls.
class ThreadNotifier : public Notifier {
public:
    void show(MessageKind, const std::string& title, const std::string& text) override {
        messages.push_back(title.empty() ? text : title + ": " + text);
    }
};

} // namespace

std::mutex& coreMutex() {
    static std::mutex mutex;
    return mutex;
}

Notifier& threadMessages() {
    static ThreadNotifier notifier;
    return notifier;
}

std::vector<std::string> takeMessages() {
    return std::exchange(messages, {});
}

void clearMessages() {
    messages.clear();
}

void warnAbout(const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw py::error_already_set();
}

void throwValueError(const std::string& message) {
    throw py::value_error(message);
}

namespace {

// The message stays the program's (an OSError with a filename would print its own text); a
// file that does not exist gives FileNotFoundError.
void setOsError(const std::string& message, const std::string& path) {
    std::error_code ec;
    PyObject* type =
        std::filesystem::exists(path, ec) || ec ? PyExc_OSError : PyExc_FileNotFoundError;
    PyErr_SetObject(type, toPython(message).ptr());
}

void setValueError(const std::string& message) {
    PyErr_SetObject(PyExc_ValueError, toPython(message).ptr());
}

} // namespace

void throwOsError(const std::string& message, const std::string& path) {
    setOsError(message, path);
    throw py::error_already_set();
}

py::str toPython(const std::string& utf8) {
    PyObject* s =
        PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

double numberArgument(const py::handle& value, const std::string& what) {
    const double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(what + " must be a number");
    }
    return d;
}

std::string pathArgument(const py::handle& path) {
    const py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) throw py::type_error("the path must be text");
    std::string s = text.cast<std::string>();
    // The system would read the path only up to the null byte: another file.
    if (s.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
    return s;
}

void installErrorHandling(py::module_&) {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const IoError& e) {
            setOsError(e.what(), e.path());
        } catch (const MemoryError& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        } catch (const KestrelError& e) {
            // Contents or arguments the program refuses: a text that is not a number, an
            // expression the parser rejects, an FFT length that is not a power of two.
            setValueError(e.what());
        } catch (const std::length_error& e) {
            setValueError(e.what());
        }
    });
}

} // namespace kestrel::python
