// The library's face: the pass over a handler that calls the program's
// callbacks.
#include "cellsift/cellsift.h"

#include "../convert/gettables.h"
#include "../convert/names.h"

#include <new>

namespace {

// Each event to the program's callback, when it has one.
struct callbacks {
    // A copy of the program's record, so the caller's own may go once newparser returns.
    cellsift::handler h;
    void *user;

    // A null begin accepts the table. A false from the program makes tablestart take back the
    // level it had opened and give up the input.
    bool begin(long long num) { return !h.begin || h.begin(user, num); }
    void end(long long num)
    {
        if (h.end)
            h.end(user, num);
    }
    void row()
    {
        if (h.row)
            h.row(user);
    }
    void cell()
    {
        if (h.cell)
            h.cell(user);
    }
    void text(const unsigned char *p, size_t n)
    {
        // Only the pointer's type changes: the bytes are handed on without a copy and with no
        // terminating null, so n alone bounds them.
        if (h.text)
            h.text(user, reinterpret_cast<const char *>(p), n);
    }
    void ref(unsigned char b)
    {
        if (h.ref)
            h.ref(user, b);
    }
    void nested(long long num)
    {
        if (h.nested)
            h.nested(user, num);
    }
    void say(cellsift::message kind, long long num)
    {
        if (h.message)
            h.message(user, kind, num);
    }
    // The ninth table is reported before it takes a number, so there is none to give, and the next
    // table accepted gets the number that follows on.
    void deep() { say(cellsift::deep, -2); }
    void unmatched(long long num) { say(cellsift::unmatched, num); }
    void missing(long long num) { say(cellsift::missing, num); }
};

}  // namespace

struct cellsift::parser {
    pass s;
    callbacks c;
};

namespace cellsift {

parser *newparser(const handler &h, void *user)
{
    parser *p = new (std::nothrow) parser;
    if (!p)
        return nullptr;
    // Both are set before any feeding, as each event reads them.
    p->c.h = h;
    p->c.user = user;
    startpass(p->s);
    return p;
}

void freeparser(parser *p)
{
    delete p;
}

bool feed(parser *p, const void *data, size_t n)
{
    return ::feed(p->s, p->c, data, n);
}

void finish(parser *p)
{
    ::finish(p->s, p->c);
    // Only the pass's state starts over; the handler and user stay for the next input.
    startpass(p->s);
}

std::string prefix(const std::string &input)
{
    std::string name;
    setprefix(name, input.c_str());
    return name;
}

std::string tablename(const std::string &prefix, long long num)
{
    // Without the leading :: this would call itself without end.
    return ::tablename(prefix, num);
}

std::string messagetext(message kind, const std::string &prefix, long long num)
{
    // The cast below carries the bare number across, so a kind renumbered on one side alone must
    // stop the build.
    static_assert(int(deep) == deepmessage && int(unmatched) == unmatchedmessage && int(missing) == missingmessage,
                  "the kinds of messages are the pass's");
    return ::messagetext(passmessage(kind), prefix, num);
}

}  // namespace cellsift
