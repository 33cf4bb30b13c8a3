// The listing of fvpack: every entry of a package with its length and
// offset, and whether the file's length matches its header. A function of
// its own so that the fuzz target reads packages through the same code.
#pragma once

#include <cstdio>

// Lists the package at hostPath (a host path) to out; failures are told on
// err as "fvpack: ..." lines. 0 when the package is complete, 1 otherwise
// (unreadable, cut short, bytes beyond the last payload, a negative length).
int listPackage(const char* hostPath, std::FILE* out, std::FILE* err);
