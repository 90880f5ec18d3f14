#include "PCSCLibrary.h"

#include <dlfcn.h>

void* PCSCLibrary::Open(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PCSCLibrary::Find(void* module, const char* name) {
    return dlsym(module, name);
}

void PCSCLibrary::Close(void* module) {
    dlclose(module);
}
