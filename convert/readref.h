// Character references in cell text.
#pragma once

#include "pass.h"

// Entered just after a "&" in cell text. Writes the byte a known reference
// stands for, or else the bytes read unchanged. Leaves the input at the byte
// the scanner looks at next: the one after the ";", or the byte that broke
// the match, which the scanner must look at afresh.
void readref(pass &s);
