// The resident pages of memory that stays allocated: given back to the system, or taken in bulk.
#pragma once

#include <cstddef>

// The whole pages inside [begin, end) of private anonymous memory (the heap, an anonymous mapping)
// go back to the system; they stay allocated and read as zero bytes when next touched. Returns the
// end of the pages given back, or begin when the range holds no whole page.
char* ReleaseWholePages(char* begin, char* end);
// Makes the pages that [begin, end) touches resident and writable in one go, which costs less than
// faulting them in one at a time; their contents stay as they are. Where the system cannot, the
// pages come in as they are first written.
void PopulatePages(char* begin, char* end);
