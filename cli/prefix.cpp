// The output name prefix: the input's name with its extension replaced by "t".
#include "prefix.h"

#include "../convert/pass.h"

void setprefix(const char *arg)
{
    outname = arg;
    // Only a backslash ends a directory part here, so in x.d/page the dot of
    // the directory is the last one of the name.
    size_t slash = outname.rfind('\\');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = outname.rfind('.');
    if (dot == std::string::npos || dot < base) {
        outname += '.';
        dot = outname.size() - 1;
    }
    outname.resize(dot + 1);
    outname += 't';
    fnum = outname.size();
}
