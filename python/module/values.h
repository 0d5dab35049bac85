// The columns of a table's rows converted as pandas' python parser converts
// them (int64, uint64, float64, bool, or objects: the cells, with NaN for
// the NA values), with its rewriting of thousands and decimal separators,
// gathered into the blocks a frame keeps. read_html's frames are made of
// these: the values are written straight into numpy's arrays through their
// buffers, so that the module needs no numpy to build.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Included once, by _cellsift.cpp.
namespace {

// One set of NA values (every one a str), by length, so that a cell is
// held against the few of its own length only.
struct naset {
    std::vector<std::vector<PyObject *>> bylen;
    // The first characters below 256 of those: most cells start with none.
    bool first[256] = {};
    // The numbers among them, which a number's value is held against: as
    // floats (those a float can equal), and as integers (sign, magnitude).
    std::vector<double> floats;
    std::vector<std::pair<bool, uint64_t>> ints;
};

const char *nacapsule = "cellsift.naset";

bool sametext(PyObject *a, PyObject *b)
{
    // A ready str holds the narrowest kind its characters fit.
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    int kind = PyUnicode_KIND(a);
    if (n != PyUnicode_GET_LENGTH(b) || kind != int(PyUnicode_KIND(b)))
        return false;
    const char *x = static_cast<const char *>(PyUnicode_DATA(a)), *y = static_cast<const char *>(PyUnicode_DATA(b));
    return !n || (x[0] == y[0] && memcmp(x, y, size_t(n) * size_t(kind)) == 0);
}

bool ready(PyObject *s)
{
#if PY_VERSION_HEX < 0x030C0000
    return PyUnicode_READY(s) == 0;
#else
    (void)s;
    return true;
#endif
}

void nafree(PyObject *cap)
{
    auto *na = static_cast<naset *>(PyCapsule_GetPointer(cap, nacapsule));
    if (!na)
        return;
    for (auto &v : na->bylen)
        for (PyObject *s : v)
            Py_DECREF(s);
    delete na;
}

// The numbers of nacontext(): ints, bools and floats below 2**63 (or
// infinite); false with an exception for any other.
bool nanumbers(naset &na, PyObject *nums)
{
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(nums); i++) {
        PyObject *x = PyTuple_GET_ITEM(nums, i);
        const double top = 9223372036854775808.0;
        if (PyLong_Check(x)) {
            long long v = PyLong_AsLongLong(x);
            if (v == -1 && PyErr_Occurred())
                return false;
            uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            na.ints.push_back({v < 0, mag});
            double d = double(v);
            if (d > -top && d < top && (long long)d == v)
                na.floats.push_back(d);
        } else if (PyFloat_Check(x)) {
            double d = PyFloat_AS_DOUBLE(x);
            if (std::isnan(d))
                continue;
            na.floats.push_back(d);
            if (d > -top && d < top && d == std::floor(d))
                na.ints.push_back({d < 0, uint64_t(d < 0 ? -d : d)});
        } else {
            PyErr_SetString(PyExc_TypeError, "nacontext: the numbers must be int or float");
            return false;
        }
    }
    return true;
}

bool nafloat(const naset &na, double v)
{
    for (double x : na.floats)
        if (x == v)
            return true;
    return false;
}

bool naint(const naset &na, bool neg, uint64_t mag)
{
    for (auto &x : na.ints)
        if (x.second == mag && (x.first == neg || !mag))
            return true;
    return false;
}

// nacontext(frozenset of str, tuple of numbers) -> the capsule that
// columns() takes.
PyObject *nacontextpy(PyObject *, PyObject *args)
{
    PyObject *arg, *nums;
    if (!PyArg_ParseTuple(args, "O!O!", &PyFrozenSet_Type, &arg, &PyTuple_Type, &nums))
        return nullptr;
    auto *na = new (std::nothrow) naset;
    if (!na)
        return PyErr_NoMemory();
    PyObject *cap = PyCapsule_New(na, nacapsule, nafree);
    if (!cap) {
        delete na;
        return nullptr;
    }
    PyObject *it = PyObject_GetIter(arg);
    PyObject *s;
    while (it && (s = PyIter_Next(it))) {
        if (!PyUnicode_Check(s) || !ready(s)) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_TypeError, "nacontext: a frozenset of str is wanted");
            Py_DECREF(s);
            break;
        }
        size_t n = size_t(PyUnicode_GET_LENGTH(s));
        if (na->bylen.size() <= n)
            na->bylen.resize(n + 1);
        na->bylen[n].push_back(s);
        Py_UCS4 c = n ? PyUnicode_READ_CHAR(s, 0) : 0;
        if (n && c < 256)
            na->first[c] = true;
    }
    Py_XDECREF(it);
    if (!PyErr_Occurred())
        nanumbers(*na, nums);
    if (PyErr_Occurred()) {
        Py_DECREF(cap);
        return nullptr;
    }
    return cap;
}

// Whether the cell, a str or a tuple, is one of the NA values.
bool isna(const naset &na, PyObject *v)
{
    // The cells of links are tuples, never equal to a str.
    if (!PyUnicode_Check(v))
        return false;
    size_t n = size_t(PyUnicode_GET_LENGTH(v));
    if (n >= na.bylen.size())
        return false;
    if (n && PyUnicode_KIND(v) == PyUnicode_1BYTE_KIND && !na.first[PyUnicode_1BYTE_DATA(v)[0]])
        return false;
    for (PyObject *s : na.bylen[n])
        if (sametext(v, s))
            return true;
    return false;
}

// The cells the module converts: str, and the tuples of links. Of any
// other, pandas makes the frame: its hash and equality are its own.
inline bool known(PyObject *v)
{
    return PyUnicode_CheckExact(v) || PyTuple_CheckExact(v);
}

// 1 for the parser's true words, 0 for its false ones, -1 for any other.
int boolword(PyObject *v)
{
    if (!PyUnicode_Check(v) || PyUnicode_KIND(v) != PyUnicode_1BYTE_KIND)
        return -1;
    Py_ssize_t n = PyUnicode_GET_LENGTH(v);
    const char *s = static_cast<const char *>(PyUnicode_DATA(v));
    if (n == 4 && (!memcmp(s, "True", 4) || !memcmp(s, "TRUE", 4) || !memcmp(s, "true", 4)))
        return 1;
    if (n == 5 && (!memcmp(s, "False", 5) || !memcmp(s, "FALSE", 5) || !memcmp(s, "false", 5)))
        return 0;
    return -1;
}

// --- numbers ------------------------------------------------------------

double tens[309];

void maketens()
{
    // Each power correctly rounded, as float("1e%d") gives it.
    char buf[8];
    for (int i = 0; i < 309; i++) {
        snprintf(buf, sizeof buf, "1e%d", i);
        tens[i] = strtod(buf, nullptr);
    }
}

inline bool cspace(Py_UCS4 c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool digit(Py_UCS4 c)
{
    return c >= '0' && c <= '9';
}

inline int32_t wrap32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// pandas' precise string to double over s[0, n), which ends at a NUL as
// a C string does: false where it fails. maybeint: no point and no
// exponent; nul: the string went on past a NUL.
template <class T>
bool xstrtod(const T *s, Py_ssize_t n, double &out, bool &maybeint, bool &nul)
{
    Py_ssize_t p = 0;
    while (p < n && cspace(s[p]))
        p++;
    bool neg = false;
    if (p < n && s[p] == '-') {
        neg = true;
        p++;
    } else if (p < n && s[p] == '+') {
        p++;
    }
    double number = 0.0;
    int64_t exponent = 0;
    int digits = 0, decimals = 0;
    maybeint = true;
    while (p < n && digit(s[p])) {
        if (digits < 17) {
            number = number * 10.0 + double(s[p] - '0');
            digits++;
        } else {
            exponent++;
        }
        p++;
    }
    if (p < n && s[p] == '.') {
        maybeint = false;
        p++;
        while (digits < 17 && p < n && digit(s[p])) {
            number = number * 10.0 + double(s[p] - '0');
            p++;
            digits++;
            decimals++;
        }
        if (digits >= 17)
            while (p < n && digit(s[p]))
                p++;
        exponent -= decimals;
    }
    if (digits == 0)
        return false;
    if (neg)
        number = -number;
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
        maybeint = false;
        p++;
        bool eneg = false;
        if (p < n && s[p] == '-') {
            eneg = true;
            p++;
        } else if (p < n && s[p] == '+') {
            p++;
        }
        int edigits = 0;
        int32_t e = 0;
        while (edigits < 17 && p < n && digit(s[p])) {
            // a C int, wrapping as it does
            e = wrap32(int64_t(e) * 10 + int64_t(s[p] - '0'));
            edigits++;
            p++;
        }
        exponent = wrap32(eneg ? exponent - e : exponent + e);
        if (edigits == 0)
            p--;
    }
    if (exponent > 308)
        return false;
    if (exponent > 0) {
        number *= tens[exponent];
    } else if (exponent < -308) {
        if (exponent < -616) {
            number = 0.0;
        } else {
            number /= tens[-308 - exponent];
            number /= tens[308];
        }
    } else {
        number /= tens[-exponent];
    }
    if (std::isinf(number))
        return false;
    while (p < n && cspace(s[p]))
        p++;
    if (p != n && s[p] != 0)
        return false;
    nul = p != n;
    out = number;
    return true;
}

// The infinities the parser takes besides numbers, in any case, up to a
// NUL.
template <class T>
bool infword(const T *s, Py_ssize_t n, double &out)
{
    if (!n || (s[0] != 'i' && s[0] != 'I' && s[0] != '+' && s[0] != '-'))
        return false;
    static const char *const words[] = {"inf", "+inf", "infinity", "+infinity", "-inf", "-infinity"};
    for (int w = 0; w < 6; w++) {
        const char *word = words[w];
        Py_ssize_t i = 0;
        while (word[i] && i < n && s[i] < 128 && char(s[i] | (s[i] >= 'A' && s[i] <= 'Z' ? 0x20 : 0)) == word[i])
            i++;
        if (!word[i] && (i == n || s[i] == 0)) {
            out = w < 4 ? HUGE_VAL : -HUGE_VAL;
            return true;
        }
    }
    return false;
}

// What int() makes of a cell that xstrtod took with maybeint: white space,
// a sign and digits. false beyond uint64 or below int64.
template <class T>
bool intof(const T *s, Py_ssize_t n, uint64_t &mag, bool &neg)
{
    Py_ssize_t p = 0;
    while (p < n && !digit(s[p]) && s[p] != '-')
        p++;
    neg = p < n && s[p] == '-';
    mag = 0;
    for (; p < n; p++) {
        if (!digit(s[p]))
            continue;
        uint64_t d = uint64_t(s[p] - '0');
        if (mag > (UINT64_MAX - d) / 10)
            return false;
        mag = mag * 10 + d;
    }
    return !neg || mag <= (uint64_t(1) << 63);
}

// A cell as a number: 0 fails, 1 a float, 2 an integer too (mag, neg).
template <class T>
int numberof(const T *s, Py_ssize_t n, double &value, uint64_t &mag, bool &neg)
{
    bool maybeint, nul;
    if (!xstrtod(s, n, value, maybeint, nul))
        return infword(s, n, value) ? 1 : 0;
    if (!maybeint)
        return 1;
    // int() of the whole cell, which a NUL fails
    if (nul || !intof(s, n, mag, neg))
        return 0;
    return 2;
}

int numberofcell(PyObject *v, double &value, uint64_t &mag, bool &neg)
{
    void *d = PyUnicode_DATA(v);
    Py_ssize_t n = PyUnicode_GET_LENGTH(v);
    switch (PyUnicode_KIND(v)) {
    case PyUnicode_1BYTE_KIND:
        return numberof(static_cast<const Py_UCS1 *>(d), n, value, mag, neg);
    case PyUnicode_2BYTE_KIND:
        return numberof(static_cast<const Py_UCS2 *>(d), n, value, mag, neg);
    default:
        return numberof(static_cast<const Py_UCS4 *>(d), n, value, mag, neg);
    }
}

// --- separators ---------------------------------------------------------

// Whether the cell, stripped, is a number whose separators the parser
// rewrites: ^[-+]?([0-9]+T|[0-9])*(D[0-9]*)?([0-9]?[eE]-?[0-9]+)?$, with T
// the thousands separator (none when empty) and D the decimal one.
bool rewritable(PyObject *v, const std::u32string &t, Py_UCS4 dec)
{
    int kind = PyUnicode_KIND(v);
    const void *data = PyUnicode_DATA(v);
    Py_ssize_t a = 0, b = PyUnicode_GET_LENGTH(v);
    while (a < b && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, a)))
        a++;
    while (b > a && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, b - 1)))
        b--;
    // Most cells that hold a separator are text, with some other character.
    for (Py_ssize_t i = a; i < b; i++) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (!digit(ch) && ch != '+' && ch != '-' && ch != 'e' && ch != 'E' && ch != dec &&
            std::find(t.begin(), t.end(), ch) == t.end())
            return false;
    }
    size_t n = size_t(b - a);
    std::vector<Py_UCS4> s(n + 1, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = PyUnicode_READ(kind, data, a + Py_ssize_t(i));
    // From the end: all digits from i on (and some), the exponent's part
    // matches from i, and some digits then that part from i.
    std::vector<char> alldig(n + 2, 0), acc(n + 2, 0), accd(n + 2, 0);
    alldig[n] = 1;
    for (size_t i = n; i-- > 0;)
        alldig[i] = digit(s[i]) && alldig[i + 1];
    auto someall = [&](size_t i) { return i < n && alldig[i]; };
    auto exppart = [&](size_t r) {
        return r < n && (s[r] == 'e' || s[r] == 'E') && (someall(r + 1) || (r + 1 < n && s[r + 1] == '-' && someall(r + 2)));
    };
    for (size_t q = n + 1; q-- > 0;) {
        acc[q] = q == n || exppart(q) || (q < n && digit(s[q]) && exppart(q + 1));
        accd[q] = acc[q] || (q < n && digit(s[q]) && accd[q + 1]);
    }
    // Forward: where the groups of digits and separators can end.
    std::vector<char> reach(n + 1, 0);
    reach[0] = 1;
    if (n && (s[0] == '-' || s[0] == '+'))
        reach[1] = 1;
    size_t tl = t.size();
    for (size_t p = 0; p <= n; p++) {
        if (!reach[p])
            continue;
        if (acc[p] || (p < n && s[p] == dec && accd[p + 1]))
            return true;
        if (p < n && digit(s[p])) {
            reach[p + 1] = 1;
            if (tl && p + 1 + tl <= n && std::equal(t.begin(), t.end(), s.begin() + Py_ssize_t(p + 1)))
                reach[p + 1 + tl] = 1;
        }
    }
    return false;
}

// --- columns ------------------------------------------------------------

struct convctx {
    const naset *na;
    PyObject *thousands;                    // null for none
    std::u32string tchars;                  // short ones held in place
    PyObject *decimal;                      // null for '.'
    Py_UCS4 dec;
    PyObject *empty, *nothing, *point, *nan;
};

enum { isnaflag = 1, trueflag = 2, falseflag = 4 };

// A table's columns converted, n cells each, one column after another:
// the cells (borrowed, or owned in owned), whether each is NA or one of the
// words of bools, and the numbers. A column's kind is 'i', 'u', 'f', 'b' or
// 'o'; the objects of an 'o' column are its cells as they are (raw), or
// with NaN for the NA values (and True and False for the words, bools).
struct column {
    char kind;
    bool raw, bools;
};

struct columnset {
    size_t n;
    std::vector<PyObject *> cells;
    std::vector<unsigned char> flags;
    std::vector<uint64_t> nums;
    std::vector<double> vals;
    std::vector<column> cols;
    std::vector<PyObject *> owned;
};

// A row's cells where they lie: in its list or tuple, or in a run of a
// table's flat list of cells.
struct rowref {
    PyObject *const *cells;
    Py_ssize_t n;
};

rowref rowof(PyObject *row)
{
    return {PySequence_Fast_ITEMS(row), Py_SIZE(row)};
}

PyObject *cellat(const rowref &row, Py_ssize_t j, PyObject *empty)
{
    return j < row.n ? row.cells[j] : empty;
}

// 1 if the separator is in the cell, 0 if not, -1 with an exception.
int holds(PyObject *v, PyObject *sep)
{
    if (PyUnicode_GET_LENGTH(sep) == 1 && PyUnicode_KIND(v) == PyUnicode_1BYTE_KIND) {
        Py_UCS4 c = PyUnicode_READ_CHAR(sep, 0);
        return c < 256 && memchr(PyUnicode_DATA(v), int(c), size_t(PyUnicode_GET_LENGTH(v))) != nullptr;
    }
    Py_ssize_t at = PyUnicode_Find(v, sep, 0, PyUnicode_GET_LENGTH(v), 1);
    return at == -2 ? -1 : at >= 0;
}

// The cell with its separators rewritten as the parser does (borrowed:
// the cell itself, or a new str kept in owned), or null on error.
PyObject *rewrite(PyObject *v, const convctx &c, std::vector<PyObject *> &owned)
{
    if (!PyUnicode_CheckExact(v))
        return v;
    for (int pass = 0; pass < 2; pass++) {
        PyObject *sep = pass == 0 ? c.thousands : c.decimal;
        if (!sep)
            continue;
        int in = holds(v, sep);
        if (in < 0)
            return nullptr;
        if (!in || !rewritable(v, c.tchars, c.dec))
            continue;
        PyObject *to = PyUnicode_Replace(v, sep, pass == 0 ? c.nothing : c.point, -1);
        if (!to || !ready(to)) {
            Py_XDECREF(to);
            return nullptr;
        }
        owned.push_back(to);
        v = to;
    }
    return v;
}

// Column j of the rows, as maybe_convert_numeric and then the parser's
// bools and NA values make it: 1, 0 with an exception, -1 for a cell not
// known().
int convert(const std::vector<rowref> &rows, Py_ssize_t j, const convctx &c, columnset &t)
{
    size_t n = t.n, at = size_t(j) * n;
    PyObject **cells = t.cells.data() + at;
    unsigned char *flags = t.flags.data() + at;
    uint64_t *nums = t.nums.data() + at;
    double *vals = t.vals.data();
    bool numeric = true, null = false, flt = false, sint = false, uint = false, anyint = false;
    bool anyna = false, allwords = true;
    for (size_t i = 0; i < n; i++) {
        PyObject *v = cellat(rows[i], j, c.empty);
        if (!known(v))
            return -1;
        if (PyUnicode_Check(v) && !ready(v))
            return 0;
        if (c.thousands || c.decimal) {
            v = rewrite(v, c, t.owned);
            if (!v)
                return 0;
        }
        cells[i] = v;
        nums[i] = 0;
        if (isna(*c.na, v)) {
            flags[i] = isnaflag;
            anyna = null = flt = true;
            vals[i] = NAN;
            continue;
        }
        int w = boolword(v);
        flags[i] = w < 0 ? 0 : w ? trueflag : falseflag;
        allwords = allwords && w >= 0;
        if (!numeric)
            continue;
        // "" is NaN only as one of the NA values.
        if (!PyUnicode_Check(v) || PyUnicode_GET_LENGTH(v) == 0) {
            numeric = false;
            continue;
        }
        double value;
        uint64_t mag;
        bool neg;
        int got = numberofcell(v, value, mag, neg);
        if (!got) {
            numeric = false;
            continue;
        }
        // A number whose value is one of the NA numbers is NaN; an integer
        // that is one is not an integer, yet keeps its float.
        bool fna = !c.na->floats.empty() && nafloat(*c.na, value);
        vals[i] = fna ? NAN : value;
        null = null || fna;
        flt = flt || fna;
        if (got == 2 && !c.na->ints.empty() && naint(*c.na, neg, mag)) {
            null = flt = true;
        } else if (got == 2) {
            anyint = true;
            if (neg && mag)
                sint = true;
            if (!neg && mag > uint64_t(INT64_MAX))
                uint = true;
            nums[i] = neg ? uint64_t(0) - mag : mag;
            flt = flt || (uint && sint);
        } else {
            flt = true;
        }
    }
    column &col = t.cols[size_t(j)];
    char &kind = col.kind;
    col.raw = col.bools = false;
    if (numeric && uint && (null || sint)) {
        kind = 'o';
        col.raw = true;
    } else if (numeric && flt) {
        kind = 'f';
        memcpy(nums, vals, n * sizeof(double));
    } else if (numeric) {
        kind = anyint && uint ? 'u' : 'i';
    } else if (!anyna && allwords) {
        kind = 'b';
        for (size_t i = 0; i < n; i++)
            nums[i] = flags[i] == trueflag;
    } else {
        kind = 'o';
        col.raw = !anyna;
        col.bools = anyna && allwords;
    }
    return 1;
}

// What frames are made of, handed over once by framing(): numpy's empty,
// the dtypes of the kinds, and pandas' BlockPlacement and its blocks' types.
struct framing {
    PyObject *empty = nullptr, *intp = nullptr, *placement = nullptr, *numeric = nullptr, *objects = nullptr;
    PyObject *dtype[128] = {};
};

framing parts;

// framing(empty, dtypes, intp, placement, numericblock, objectblock), dtypes
// a dict of the kinds' letters to dtypes.
PyObject *framingpy(PyObject *, PyObject *args)
{
    PyObject *empty, *dtypes, *intp, *placement, *numeric, *objects;
    if (!PyArg_ParseTuple(args, "OO!OOOO", &empty, &PyDict_Type, &dtypes, &intp, &placement, &numeric, &objects))
        return nullptr;
    framing f;
    for (char k : {'b', 'f', 'i', 'o', 'u'}) {
        char name[2] = {k, 0};
        f.dtype[int(k)] = PyDict_GetItemString(dtypes, name);
        if (!f.dtype[int(k)]) {
            PyErr_Format(PyExc_KeyError, "framing: no dtype for '%c'", k);
            return nullptr;
        }
    }
    f.empty = empty;
    f.intp = intp;
    f.placement = placement;
    f.numeric = numeric;
    f.objects = objects;
    for (PyObject *o : {f.empty, f.intp, f.placement, f.numeric, f.objects})
        Py_INCREF(o);
    for (char k : {'b', 'f', 'i', 'o', 'u'})
        Py_INCREF(f.dtype[int(k)]);
    for (PyObject *o : {parts.empty, parts.intp, parts.placement, parts.numeric, parts.objects})
        Py_XDECREF(o);
    for (char k : {'b', 'f', 'i', 'o', 'u'})
        Py_XDECREF(parts.dtype[int(k)]);
    parts = f;
    Py_RETURN_NONE;
}

// A new C-ordered array of the dtype, of n items (rows == 0) or rows by n,
// and its buffer, of the item size asked for.
PyObject *newarray(PyObject *dtype, Py_ssize_t rows, Py_ssize_t n, Py_ssize_t itemsize, Py_buffer &view)
{
    PyObject *shape = rows ? Py_BuildValue("(nn)", rows, n) : PyLong_FromSsize_t(n);
    PyObject *a = shape ? PyObject_CallFunctionObjArgs(parts.empty, shape, dtype, nullptr) : nullptr;
    Py_XDECREF(shape);
    if (!a)
        return nullptr;
    if (PyObject_GetBuffer(a, &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
        Py_DECREF(a);
        return nullptr;
    }
    if (view.itemsize != itemsize || view.len != (rows ? rows : 1) * n * itemsize) {
        PyBuffer_Release(&view);
        Py_DECREF(a);
        PyErr_SetString(PyExc_TypeError, "columns: empty() gave an array of another layout");
        return nullptr;
    }
    return a;
}

// The values of columns ks, one after another, as an array: of ks.size()
// rows, or of one dimension (rows == 0).
PyObject *arrayof(const columnset &t, const std::vector<size_t> &ks, bool flat, PyObject *nan)
{
    size_t n = t.n;
    char kind = t.cols[ks[0]].kind;
    Py_ssize_t rows = flat ? 0 : Py_ssize_t(ks.size());
    Py_buffer view;
    if (kind == 'o') {
        PyObject *a = newarray(parts.dtype[int('o')], rows, Py_ssize_t(n), sizeof(PyObject *), view);
        if (!a)
            return nullptr;
        if (!view.format || strcmp(view.format, "O") != 0) {
            PyBuffer_Release(&view);
            Py_DECREF(a);
            PyErr_SetString(PyExc_TypeError, "columns: empty() gave no array of objects");
            return nullptr;
        }
        // The array holds a reference to each of its objects (None when
        // made), as lists do.
        PyObject **to = static_cast<PyObject **>(view.buf);
        for (size_t k : ks) {
            PyObject *const *cells = t.cells.data() + k * n;
            const unsigned char *flags = t.flags.data() + k * n;
            bool raw = t.cols[k].raw, bools = t.cols[k].bools;
            for (size_t i = 0; i < n; i++) {
                PyObject *v = cells[i];
                if (!raw) {
                    if (flags[i] & isnaflag)
                        v = nan;
                    else if (bools)
                        v = flags[i] & trueflag ? Py_True : Py_False;
                }
                Py_INCREF(v);
                PyObject *old = *to;
                *to++ = v;
                Py_XDECREF(old);
            }
        }
        PyBuffer_Release(&view);
        return a;
    }
    size_t width = kind == 'b' ? 1 : 8;
    PyObject *a = newarray(parts.dtype[int(kind)], rows, Py_ssize_t(n), Py_ssize_t(width), view);
    if (!a)
        return nullptr;
    char *to = static_cast<char *>(view.buf);
    for (size_t k : ks) {
        const uint64_t *from = t.nums.data() + k * n;
        if (width == 1)
            for (size_t i = 0; i < n; i++)
                to[i] = char(from[i]);
        else
            memcpy(to, from, n * 8);
        to += n * width;
    }
    PyBuffer_Release(&view);
    return a;
}

// A block's BlockPlacement: of slice(a, z) where its columns follow each
// other, else of an array of them.
PyObject *placement(const std::vector<size_t> &ks, Py_ssize_t indexcol)
{
    // positions among the columns left once the index is taken
    auto at = [&](size_t k) { return Py_ssize_t(k) - (indexcol >= 0 && Py_ssize_t(k) > indexcol); };
    PyObject *where;
    if (at(ks.back()) - at(ks.front()) == Py_ssize_t(ks.size()) - 1) {
        PyObject *a = PyLong_FromSsize_t(at(ks.front())), *z = PyLong_FromSsize_t(at(ks.back()) + 1);
        where = a && z ? PySlice_New(a, z, nullptr) : nullptr;
        Py_XDECREF(a);
        Py_XDECREF(z);
    } else {
        Py_buffer view;
        where = newarray(parts.intp, 0, Py_ssize_t(ks.size()), sizeof(Py_ssize_t), view);
        if (where) {
            auto *to = static_cast<Py_ssize_t *>(view.buf);
            for (size_t i = 0; i < ks.size(); i++)
                to[i] = at(ks[i]);
            PyBuffer_Release(&view);
        }
    }
    if (!where)
        return nullptr;
    PyObject *place = PyObject_CallFunctionObjArgs(parts.placement, where, nullptr);
    Py_DECREF(where);
    return place;
}

// The blocks pandas makes of the columns, but the index's: one of each run
// of columns of one kind and, only where two runs share a kind, one of each
// kind, in the order of the names of their dtypes (that of the letters).
PyObject *blocksof(const columnset &t, Py_ssize_t width, Py_ssize_t indexcol, PyObject *nan)
{
    std::vector<char> runs;
    // by the kinds' letters, in their order
    static const char letters[] = "bfiou";
    auto slot = [](char k) { return int(strchr(letters, k) - letters); };
    std::vector<size_t> bykind[5];
    int kinds = 0;
    for (Py_ssize_t j = 0; j < width; j++) {
        if (j == indexcol)
            continue;
        char k = t.cols[size_t(j)].kind;
        if (runs.empty() || runs.back() != k)
            runs.push_back(k);
        if (bykind[slot(k)].empty())
            kinds++;
        bykind[slot(k)].push_back(size_t(j));
    }
    std::vector<char> order;
    if (int(runs.size()) == kinds) {
        order = runs;
    } else {
        for (int i = 0; i < 5; i++)
            if (!bykind[i].empty())
                order.push_back(letters[i]);
    }
    static PyObject *two = PyLong_FromLong(2);
    PyObject *blocks = two ? PyTuple_New(Py_ssize_t(order.size())) : nullptr;
    for (size_t b = 0; blocks && b < order.size(); b++) {
        const std::vector<size_t> &ks = bykind[slot(order[b])];
        PyObject *values = arrayof(t, ks, false, nan);
        PyObject *place = values ? placement(ks, indexcol) : nullptr;
        PyObject *one = place ? PyObject_CallFunctionObjArgs(order[b] == 'o' ? parts.objects : parts.numeric, values,
                                                             place, two, nullptr)
                              : nullptr;
        Py_XDECREF(values);
        Py_XDECREF(place);
        if (!one) {
            Py_CLEAR(blocks);
            break;
        }
        PyTuple_SET_ITEM(blocks, Py_ssize_t(b), one);
    }
    return blocks;
}

// The keywords' part of columns() and table(): false with an exception.
bool setup(convctx &c, PyObject *thousands, PyObject *decimal, PyObject *nacap)
{
    c.na = static_cast<naset *>(PyCapsule_GetPointer(nacap, nacapsule));
    if (!c.na)
        return false;
    if (!parts.empty) {
        PyErr_SetString(PyExc_RuntimeError, "columns: framing() not called");
        return false;
    }
    if (thousands != Py_None && (!PyUnicode_Check(thousands) || !ready(thousands))) {
        PyErr_SetString(PyExc_TypeError, "columns: thousands must be str or None");
        return false;
    }
    if (!PyUnicode_Check(decimal) || !ready(decimal) || PyUnicode_GET_LENGTH(decimal) != 1) {
        PyErr_SetString(PyExc_ValueError, "columns: decimal must be one character");
        return false;
    }
    static PyObject *empty, *nothing, *point, *nan;
    if (!empty) {
        maketens();
        empty = PyUnicode_FromString("");
        nothing = PyUnicode_FromString("");
        point = PyUnicode_FromString(".");
        nan = PyFloat_FromDouble(NAN);
        if (!empty || !nothing || !point || !nan)
            return false;
    }
    c.empty = empty;
    c.nothing = nothing;
    c.point = point;
    c.nan = nan;
    c.thousands = nullptr;
    // An empty separator rewrites nothing.
    if (thousands != Py_None && PyUnicode_GET_LENGTH(thousands) > 0) {
        c.thousands = thousands;
        for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(thousands); i++)
            c.tchars.push_back(char32_t(PyUnicode_READ_CHAR(thousands, i)));
    }
    c.dec = PyUnicode_READ_CHAR(decimal, 0);
    c.decimal = c.dec == '.' ? nullptr : decimal;
    return true;
}

// (blocks, index) of the rows' columns, as columns() gives them, or False
// for a cell not known().
PyObject *convertrows(const std::vector<rowref> &rows, Py_ssize_t width, Py_ssize_t indexcol, const convctx &c)
{
    columnset t;
    PyObject *res = nullptr;
    try {
        size_t n = rows.size(), cells = n * size_t(width);
        t.n = n;
        t.cells.resize(cells);
        t.flags.resize(cells);
        t.nums.resize(cells);
        t.vals.resize(n);
        t.cols.resize(size_t(width));
        int ok = 1;
        for (Py_ssize_t j = 0; ok == 1 && j < width; j++)
            ok = convert(rows, j, c, t);
        if (ok < 0) {
            for (PyObject *o : t.owned)
                Py_DECREF(o);
            Py_RETURN_FALSE;
        }
        PyObject *blocks = ok ? blocksof(t, width, indexcol, c.nan) : nullptr;
        PyObject *index = nullptr;
        if (blocks && indexcol >= 0 && indexcol < width) {
            index = arrayof(t, {size_t(indexcol)}, true, c.nan);
        } else if (blocks) {
            Py_INCREF(Py_None);
            index = Py_None;
        }
        if (blocks && index)
            res = PyTuple_Pack(2, blocks, index);
        Py_XDECREF(blocks);
        Py_XDECREF(index);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        res = nullptr;
    }
    for (PyObject *o : t.owned)
        Py_DECREF(o);
    return res;
}

// columns(rows, width, indexcol, thousands, decimal, nas) -> (blocks, index)
// rows: the rows of data (lists or tuples of cells, short rows read as
// ending in ""); indexcol: the column made the index, or -1; thousands:
// str or None; decimal: a str of one character; nas: nacontext()'s.
// blocks: a tuple of pandas' blocks, in its order, of framing()'s types;
// index: the index column's values as an array, or None. False for cells
// other than str and tuples.
PyObject *columnspy(PyObject *, PyObject *args)
{
    PyObject *list, *thousands, *decimal, *nacap;
    Py_ssize_t width, indexcol;
    if (!PyArg_ParseTuple(args, "O!nnOOO", &PyList_Type, &list, &width, &indexcol, &thousands, &decimal, &nacap))
        return nullptr;
    convctx c;
    if (!setup(c, thousands, decimal, nacap))
        return nullptr;
    std::vector<rowref> rows;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); i++) {
        PyObject *r = PyList_GET_ITEM(list, i);
        if (!PyList_Check(r) && !PyTuple_Check(r)) {
            PyErr_SetString(PyExc_TypeError, "columns: rows must be lists or tuples");
            return nullptr;
        }
        rows.push_back(rowof(r));
    }
    return convertrows(rows, width < 0 ? 0 : width, indexcol, c);
}

// A row as a tuple of width cells, "" for those it lacks.
PyObject *paddedrow(const rowref &row, Py_ssize_t width, PyObject *empty)
{
    PyObject *t = PyTuple_New(width);
    for (Py_ssize_t j = 0; t && j < width; j++) {
        PyObject *v = cellat(row, j, empty);
        Py_INCREF(v);
        PyTuple_SET_ITEM(t, j, v);
    }
    return t;
}

// The rows of a table handed over flat, as HtmlParser's flat tables have
// them: every cell in one list, the rows' ends in it, and how many rows
// are the header's: false with an exception where they do not fit.
bool flatrows(PyObject *cells, PyObject *ends, PyObject *counts, std::vector<rowref> &rows, Py_ssize_t &nhead)
{
    if (!PyTuple_Check(ends) || !PyTuple_Check(counts) || PyTuple_GET_SIZE(counts) != 2) {
        PyErr_SetString(PyExc_TypeError, "table: a flat table is (cells, ends, (head rows, body rows))");
        return false;
    }
    nhead = PyLong_AsSsize_t(PyTuple_GET_ITEM(counts, 0));
    if (nhead == -1 && PyErr_Occurred())
        return false;
    Py_ssize_t from = 0, size = PyList_GET_SIZE(cells);
    PyObject *const *all = PySequence_Fast_ITEMS(cells);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(ends); i++) {
        Py_ssize_t end = PyLong_AsSsize_t(PyTuple_GET_ITEM(ends, i));
        if (end < from || end > size) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "table: the rows' ends do not fit the cells");
            return false;
        }
        rows.push_back({all + from, end - from});
        from = end;
    }
    if (nhead < 0 || nhead > Py_ssize_t(rows.size())) {
        PyErr_SetString(PyExc_ValueError, "table: more header rows than rows");
        return false;
    }
    return true;
}

// table(head, body, foot, header, indexcol, thousands, decimal, nas): a
// table's frame in the common case, with no rows skipped: None where pandas
// makes none, False where the case is not that one, else (levels, key,
// width, rows, blocks, index) with levels the number of header rows (0,
// 1 or more), key the header row as a tuple (padded with ""), or a tuple
// of such rows, and blocks and index as columns() gives them. header: None
// to take it from head as read_html does, else a tuple of rising rows.
// head, body and foot are lists of rows, or a flat table's cells, ends and
// counts in their place.
PyObject *tablepy(PyObject *, PyObject *const *args, Py_ssize_t nargs)
{
    // Called once a table: its arguments are taken as they come.
    if (nargs != 8 || !PyList_Check(args[0]) || !PyLong_Check(args[4]) ||
        (PyList_Check(args[1]) ? !PyList_Check(args[2]) : !PyTuple_Check(args[1]))) {
        PyErr_SetString(PyExc_TypeError, "table(head, body, foot, header, indexcol, thousands, decimal, nas): "
                                         "three lists or a flat table, and an int for indexcol");
        return nullptr;
    }
    PyObject *sect[3] = {args[0], args[1], args[2]};
    PyObject *header = args[3], *thousands = args[5], *decimal = args[6], *nacap = args[7];
    Py_ssize_t indexcol = PyLong_AsSsize_t(args[4]);
    if (indexcol == -1 && PyErr_Occurred())
        return nullptr;
    convctx c;
    if (!setup(c, thousands, decimal, nacap))
        return nullptr;
    std::vector<rowref> rows;
    Py_ssize_t width = 0, nhead;
    if (PyTuple_Check(sect[1])) {
        if (!flatrows(sect[0], sect[1], sect[2], rows, nhead))
            return nullptr;
    } else {
        nhead = PyList_GET_SIZE(sect[0]);
        for (PyObject *s : sect) {
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(s); i++) {
                PyObject *r = PyList_GET_ITEM(s, i);
                if (!PyList_Check(r) && !PyTuple_Check(r))
                    Py_RETURN_FALSE;
                rows.push_back(rowof(r));
            }
        }
    }
    for (const rowref &r : rows)
        width = r.n > width ? r.n : width;
    // The header rows: those given, or the one of head, or those of head
    // with some text.
    std::vector<Py_ssize_t> hdr;
    if (header == Py_None && nhead == 1) {
        hdr.push_back(0);
    } else if (header == Py_None && nhead > 1) {
        for (Py_ssize_t i = 0; i < nhead; i++) {
            const rowref &r = rows[size_t(i)];
            for (Py_ssize_t j = 0; j < r.n; j++) {
                PyObject *v = cellat(r, j, c.empty);
                if (!known(v))
                    Py_RETURN_FALSE;
                if (PyUnicode_Check(v) ? PyUnicode_GET_LENGTH(v) > 0 : PyTuple_GET_SIZE(v) > 0) {
                    hdr.push_back(i);
                    break;
                }
            }
        }
        if (hdr.empty())
            Py_RETURN_FALSE;
    } else if (header != Py_None) {
        if (!PyTuple_Check(header) || !PyTuple_GET_SIZE(header))
            Py_RETURN_FALSE;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(header); i++) {
            Py_ssize_t h = PyLong_AsSsize_t(PyTuple_GET_ITEM(header, i));
            if (h < 0 || (!hdr.empty() && h <= hdr.back())) {
                PyErr_Clear();
                Py_RETURN_FALSE;
            }
            hdr.push_back(h);
        }
    }
    bool multi = hdr.size() > 1;
    Py_ssize_t total = Py_ssize_t(rows.size());
    if (multi && indexcol >= 0)
        Py_RETURN_FALSE;
    if (total == 0)
        Py_RETURN_NONE;
    // Tables of one column read blank rows apart, and those of none are
    // not frames: the general way takes both.
    if (width <= 1 || indexcol >= width)
        Py_RETURN_FALSE;
    PyObject *first = cellat(rows[0], 0, c.empty);
    if (PyUnicode_Check(first) && PyUnicode_GET_LENGTH(first) && PyUnicode_READ_CHAR(first, 0) == 0xfeff)
        Py_RETURN_FALSE;
    Py_ssize_t start = 0;
    if (hdr.size() == 1)
        start = hdr[0] + 1;
    else if (multi)
        start = hdr.back() + 1;
    if (start >= total)
        Py_RETURN_FALSE;
    PyObject *key;
    if (hdr.empty()) {
        Py_INCREF(Py_None);
        key = Py_None;
    } else if (!multi) {
        key = paddedrow(rows[size_t(hdr[0])], width, c.empty);
    } else {
        key = PyTuple_New(Py_ssize_t(hdr.size()));
        for (size_t i = 0; key && i < hdr.size(); i++) {
            PyObject *r = paddedrow(rows[size_t(hdr[i])], width, c.empty);
            if (!r) {
                Py_CLEAR(key);
                break;
            }
            PyTuple_SET_ITEM(key, Py_ssize_t(i), r);
        }
    }
    if (!key)
        return nullptr;
    rows.erase(rows.begin(), rows.begin() + start);
    PyObject *got = convertrows(rows, width, indexcol, c);
    if (got == Py_False) {
        Py_DECREF(key);
        return got;
    }
    PyObject *res = got ? Py_BuildValue("(nNnnOO)", Py_ssize_t(hdr.size()), key, width, Py_ssize_t(rows.size()),
                                        PyTuple_GET_ITEM(got, 0), PyTuple_GET_ITEM(got, 1))
                        : nullptr;
    if (!got)
        Py_DECREF(key);
    Py_XDECREF(got);
    return res;
}

}  // namespace
