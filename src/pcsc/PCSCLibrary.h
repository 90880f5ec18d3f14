#pragma once

#include <string>

// How a shared library is opened, searched and closed on this platform: dlopen on POSIX
// (PCSCRawPosix.cpp), LoadLibrary on Windows (PCSCRawWindows.cpp). Null means "not there".
namespace PCSCLibrary {
void* Open(const std::string& name);
void* Find(void* module, const char* name);
void Close(void* module);
} // namespace PCSCLibrary
