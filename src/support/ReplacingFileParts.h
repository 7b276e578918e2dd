// What the source files of CReplacingFile (ReplacingFile.h) share, and the
// seam its tests use; nothing else includes this. ReplacingFile.cpp holds
// the fresh names; ReplacingFilePosix.cpp and ReplacingFileWindows.cpp each
// hold a system's Replace.
#pragma once

#include <cstdio>
#include <functional>

#include "support/ReplacingFile.h"

namespace ReplacingFileParts {

// Calls make with fresh names beside path until it returns 0 (it made
// something under that name, which is left in fresh) or an errno value other
// than EEXIST (the name was free, the making failed). Returns 0 or that
// error, ENOMEM when no name could be had, EEXIST when every name tried was
// taken; fresh is then null.
int MakeFresh(const char* path, char*& fresh, const std::function<int(const char*)>& make);

// Closes a new file and moves it over path; false when either fails.
bool Replace(FILE* file, const char* path, CReplacingFile::Handle& handle);

// For tests: new files are made under a fresh name from the start, as where
// the system or the filesystem has no unnamed files.
void ForceNamed(bool named);
bool NamedOnly();

}  // namespace ReplacingFileParts
