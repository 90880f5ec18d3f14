#include "VcardControl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool VcardControlled() {
    const char* value = std::getenv("VELUNAR_TEST_VCARD_CONTROL");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void VcardInsert(const std::string& kind, const std::string& options) {
    std::printf("@vcard insert %s%s%s\n", kind.c_str(), options.empty() ? "" : " ", options.c_str());
    std::fflush(stdout);
}

void VcardRemove() {
    std::printf("@vcard remove\n");
    std::fflush(stdout);
}
