#include "PCSCLibrary.h"
#include "PCSCPlatform.h"

#include <vector>

void* PCSCLibrary::Open(const std::string& name) {
    // Names are UTF-8 inside the program; the wide form keeps a path outside the ANSI code page.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return nullptr;
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, wide.data(), length) != length)
        return nullptr;
    return LoadLibraryW(wide.data());
}

void* PCSCLibrary::Find(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void PCSCLibrary::Close(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}
