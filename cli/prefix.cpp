// The output name prefix of the input file being converted.
#include "prefix.h"

#include "../convert/names.h"

std::string outname;
size_t fnum;

void setprefix(const char *arg)
{
    fnum = setprefix(outname, arg);
}
