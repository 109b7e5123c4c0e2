// The raw file primitives: files by name and by handle, byte by byte,
// outside the table store.
//
// They never raise errors for failed file operations: they report failure
// only through their results (-1, 0, false) and the caller goes on. Only
// FOPEN with a name that is not text raises its argument error. A create or
// a write that failed is also noted (core/failedwrites.h), so that the end
// of the run reports the file. Names are used exactly as passed; nothing
// adds an extension.
#pragma once

#include "core/value.h"

namespace tavix {

// FOPEN(name [, mode]): mode 0 opens for reading, others may read and write.
// The low two bits of mode choose read (0), write (1) or read-write (2);
// 16 asks for exclusive use, 32 and 48 deny others writing, 64 or 0 share.
int fopen(const Value& name, int mode = 0);
// FCREATE(name [, attribute]): creates or empties the file, read-write, exclusive.
int fcreate(const Value& name, int attribute = 0);
// FREAD(handle, @buffer, count): reads into the first bytes of `buffer`'s
// value; the value keeps its length. Returns the bytes read.
long fread(int handle, Value& buffer, long count);
// FWRITE(handle, s [, count]): writes s or its first count bytes; a write of
// 0 bytes cuts the file at the current position. Returns the bytes written.
long fwrite(int handle, const Value& s);
long fwrite(int handle, const Value& s, long count);
// FCLOSE(handle): true when closed without error.
bool fclose(int handle);
// FERASE(name): 0 when deleted, -1 when not.
int ferase(const Value& name);
// FILE(name): true when name (with the wildcards * and ?) matches an
// existing ordinary file.
bool file(const Value& name);

// The same with the handle and counts as values, as a procedure holds them:
// a handle or count that is not a number reads or writes nothing.
long fread(const Value& handle, Value& buffer, const Value& count);
long fwrite(const Value& handle, const Value& s);
long fwrite(const Value& handle, const Value& s, const Value& count);
bool fclose(const Value& handle);

// Closes every handle still open (end of the run).
void fclose_all();

}  // namespace tavix
