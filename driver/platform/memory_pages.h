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
// Private anonymous memory of `bytes` (whole pages), zero-filled and taken only as it is written;
// nullptr when none can be had.
char* MapPages(std::size_t bytes);
// The mapping [data, data + bytes) grown or shrunk to `newbytes`, moved when it must be, its
// pages kept without a copy; nullptr (and the old mapping left as it is) when it cannot.
char* RemapPages(char* data, std::size_t bytes, std::size_t newbytes);
void UnmapPages(char* data, std::size_t bytes);
