// The Python module's engine, for the cellsift package. Its rooms:
//   module/gather.h    the pass's handler, gathering each table's bytes
//   module/objects.h   ended tables made Python objects, and the Table type
//   module/thread.h    the pass on a thread of its own
//   module/parser.h    the Parser type that the package drives
//   module/html.h      the HtmlParser type: HTML's rules, as pandas reads tables
//   module/values.h    columns of cells converted as pandas' parser converts them
#include "module/parser.h"
#include "module/html.h"
#include "module/values.h"

namespace {

// The Parser type, filled in when the module is made: it lives as long as
// the interpreter.
PyTypeObject parsertype{};

// The package's Table class, which the pass makes its tables as.
PyObject *settableclass(PyObject *, PyObject *arg)
{
    if (!maininterp())
        return nullptr;
    if (!PyType_Check(arg) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(arg), &tabletype)) {
        PyErr_SetString(PyExc_TypeError, "tableclass: a subclass of _cellsift.Table is wanted");
        return nullptr;
    }
    Py_INCREF(arg);
    if (tableclass != &tabletype)
        Py_DECREF(tableclass);
    tableclass = reinterpret_cast<PyTypeObject *>(arg);
    Py_RETURN_NONE;
}

PyMethodDef modulemethods[] = {
    {"tableclass", settableclass, METH_O, "tableclass(cls): the class of the tables made, a subclass of Table."},
    {"nacontext", nacontextpy, METH_VARARGS,
     "nacontext(strs, nums): a frozenset of NA strings and a tuple of NA numbers, made ready for columns()."},
    {"framing", framingpy, METH_VARARGS,
     "framing(empty, dtypes, intp, placement, numericblock, objectblock): what columns() makes frames' blocks of."},
    {"table", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tablepy)), METH_FASTCALL,
     "table(head, body, foot, header, indexcol, thousands, decimal, nas): a table's frame's parts, or None or False."},
    {"columns", columnspy, METH_VARARGS,
     "columns(rows, width, indexcol, thousands, decimal, nas) -> (blocks, index): the columns converted."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "_cellsift", "The pass of cellsift, for the cellsift package.", -1,
    modulemethods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__cellsift()
{
    Py_SET_REFCNT(&parsertype, 1);
    parsertype.tp_name = "cellsift._cellsift.Parser";
    parsertype.tp_basicsize = sizeof(parserobject);
    parsertype.tp_flags = Py_TPFLAGS_DEFAULT;
    parsertype.tp_doc = "Parser(name, encoding, charmap=None, asciisafe=False): the pass over one input, fed in pieces; "
                        "cells decoded by the codec named, or by the 256 characters of charmap, or bytes if encoding "
                        "is None; asciisafe: each ASCII byte is its own character, whatever stands before it.";
    parsertype.tp_new = PyType_GenericNew;
    parsertype.tp_init = parserinit;
    parsertype.tp_dealloc = parserfree;
    parsertype.tp_methods = parsermethods;
    if (PyType_Ready(&parsertype) < 0)
        return nullptr;
    Py_SET_REFCNT(&tabletype, 1);
    tabletype.tp_name = "cellsift._cellsift.Table";
    tabletype.tp_basicsize = sizeof(tableobject);
    tabletype.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    tabletype.tp_doc = "The fields of a table: number, name, rows, nested.";
    tabletype.tp_new = PyType_GenericNew;
    tabletype.tp_dealloc = tablefree;
    tabletype.tp_traverse = tabletraverse;
    tabletype.tp_clear = tableclear;
    tabletype.tp_members = tablemembers;
    tabletype.tp_getset = tablegetset;
    if (PyType_Ready(&tabletype) < 0)
        return nullptr;
    PyObject *m = PyModule_Create(&moduledef);
    if (!m)
        return nullptr;
    Py_INCREF(&parsertype);
    Py_INCREF(&tabletype);
    if (PyModule_AddObject(m, "Parser", reinterpret_cast<PyObject *>(&parsertype)) < 0) {
        Py_DECREF(&parsertype);
        Py_DECREF(&tabletype);
        Py_DECREF(m);
        return nullptr;
    }
    if (PyModule_AddObject(m, "Table", reinterpret_cast<PyObject *>(&tabletype)) < 0) {
        Py_DECREF(&tabletype);
        Py_DECREF(m);
        return nullptr;
    }
    if (!addhtmltype(m)) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
