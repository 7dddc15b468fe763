// The one function that pickles name to make the module's objects again.

#include "binding.h"

namespace kestrel::python {

namespace {

// _unpickle(factory, state): calls the module's function factory (one of the
// "_..._from_state" that definePickling makes) with state.
PyObject* unpickle(PyObject* module, PyObject* args) {
    PyObject* factory = nullptr;
    PyObject* state = nullptr;
    if (!PyArg_ParseTuple(args, "UO:_unpickle", &factory, &state)) return nullptr;
    const Py_ssize_t size = PyUnicode_GetLength(factory);
    if (PyUnicode_Tailmatch(factory, py::str("_from_state").ptr(), 0, size, 1) != 1 ||
        PyUnicode_Tailmatch(factory, py::str("_").ptr(), 0, size, -1) != 1) {
        PyErr_Format(PyExc_ValueError, "_unpickle: %R is not a factory of the module", factory);
        return nullptr;
    }
    PyObject* f = PyObject_GetAttr(module, factory);
    if (!f) return nullptr;
    PyObject* made = PyObject_CallOneArg(f, state);
    Py_DECREF(f);
    return made;
}

PyMethodDef unpickleDef = {"_unpickle", unpickle, METH_VARARGS,
                           "_unpickle(factory, state)\n--\n\nMakes an object of a pickle."};

} // namespace

void installUnpickler(py::module_& m) {
    PyObject* f = PyCFunction_NewEx(&unpickleDef, m.ptr(), m.attr("__name__").ptr());
    if (!f) throw py::error_already_set();
    m.add_object("_unpickle", py::reinterpret_steal<py::object>(f));
}

} // namespace kestrel::python
