// Makes the nothrow form of array new fail for blocks of one size, in the
// process that asks (a test's child): real memory cannot be made to refuse
// a block of a few hundred kilobytes on demand while it grants the image
// allocated just before it. Linking this file replaces that operator in the
// whole test program; until a size is given it allocates as the library's
// own does.
#pragma once

#include <cstddef>

void FailNothrowArrayNew(size_t bytes);
