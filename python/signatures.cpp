// inspect.signature() for the module's functions and methods. CPython reads the signature
// of a built-in function from the start of its docstring, written "name(a, b=1)\n--\n\n";
// pybind11 starts the docstring with a line of its own, "name(a: int, b: int = 1) -> str".
// Each docstring is rewritten into CPython's form, without the types: the stubs
// (kestrel/__init__.pyi) give them, with the package's own names for the classes.

#include "binding.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::python {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Calls f(i) for each character of text that is outside brackets and quoted text, and
// returns the position where an unmatched closing bracket stands (npos when none does).
template <typename F> std::size_t scanTopLevel(std::string_view text, F&& f) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '(' || c == '[' || c == '{' || c == '<')
            ++depth;
        else if (c == ')' || c == ']' || c == '}' || c == '>') {
            if (depth == 0) return i;
            --depth;
        } else if (depth == 0)
            f(i);
    }
    return std::string_view::npos;
}

// "b: int = 1" -> "b=1"; "self: kestrel._kestrel.Spectrum" -> "self"; "*", "/", "*args" and
// "**kwargs" stay as they are.
std::string parameterText(std::string_view p) {
    const std::size_t colon = p.find(':');
    if (colon == std::string_view::npos) return std::string(p);
    std::string out(trimmed(p.substr(0, colon)));
    const std::string_view rest = p.substr(colon + 1);
    std::size_t equals = std::string_view::npos;
    scanTopLevel(rest, [&](std::size_t i) {
        if (equals == std::string_view::npos && rest[i] == '=') equals = i;
    });
    if (equals != std::string_view::npos)
        out += "=" + std::string(trimmed(rest.substr(equals + 1)));
    return out;
}

// The docstring in CPython's form, or an empty text when doc does not start with pybind11's
// signature line of name.
std::string withTextSignature(std::string_view name, std::string_view doc) {
    if (doc.size() <= name.size() || doc.substr(0, name.size()) != name || doc[name.size()] != '(')
        return {};
    const std::string_view list = doc.substr(name.size() + 1);
    std::vector<std::size_t> commas;
    const std::size_t close = scanTopLevel(list, [&](std::size_t i) {
        if (list[i] == ',') commas.push_back(i);
    });
    if (close == std::string_view::npos || list[close] != ')') return {};
    std::string out(name);
    out += '(';
    std::size_t start = 0;
    commas.push_back(close);
    for (std::size_t c : commas) {
        const std::string_view p = trimmed(list.substr(start, c - start));
        if (!p.empty()) {
            if (out.back() != '(') out += ", ";
            out += parameterText(p);
        }
        start = c + 1;
    }
    out += ")\n--\n\n";
    // The rest of pybind11's first line is the return type.
    std::string_view rest = list.substr(close + 1);
    const std::size_t eol = rest.find('\n');
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    out += rest;
    return out;
}

// A function made by pybind11, whose docstring pybind11 allocated and frees.
PyCFunctionObject* pybindFunction(PyObject* f) {
    if (!f || !PyCFunction_Check(f)) return nullptr;
    PyObject* self = PyCFunction_GET_SELF(f);
    if (!self || !PyCapsule_CheckExact(self)) return nullptr;
    if (!py::detail::is_function_record_capsule(py::reinterpret_borrow<py::capsule>(self)))
        return nullptr;
    return reinterpret_cast<PyCFunctionObject*>(f);
}

void rewrite(PyObject* f) {
    PyCFunctionObject* fn = pybindFunction(f);
    if (!fn || !fn->m_ml->ml_doc) return;
    const std::string doc = withTextSignature(fn->m_ml->ml_name, fn->m_ml->ml_doc);
    if (doc.empty()) return;
    // As pybind11 itself replaces the docstring when an overload is added.
    char* copy = strdup(doc.c_str());
    if (!copy) throw std::bad_alloc();
    std::free(const_cast<char*>(fn->m_ml->ml_doc));
    fn->m_ml->ml_doc = copy;
}

} // namespace

void addTextSignatures(py::module_& m) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        if (PyType_Check(value.ptr())) {
            for (const auto& [member, attr] : py::reinterpret_borrow<py::dict>(
                     reinterpret_cast<PyTypeObject*>(value.ptr())->tp_dict)) {
                if (PyInstanceMethod_Check(attr.ptr()))
                    rewrite(PyInstanceMethod_GET_FUNCTION(attr.ptr()));
                else if (py::isinstance(attr, py::module_::import("builtins").attr("staticmethod")))
                    rewrite(attr.attr("__func__").ptr());
            }
        } else {
            rewrite(value.ptr());
        }
    }
}

} // namespace kestrel::python
