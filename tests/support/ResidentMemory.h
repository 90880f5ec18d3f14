#pragma once

#include <unistd.h>

#include <fstream>

// Resident set size of this process in KiB, from the second field of /proc/self/statm.
inline long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
