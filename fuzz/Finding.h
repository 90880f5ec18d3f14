#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

// The name each fuzz target gives itself in its findings ("card", "settings", "template").
extern const char* const FuzzTargetName;

// A broken invariant ends the run as a crash, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "\n*** %s fuzz finding: %s\n", FuzzTargetName, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Messages that need building are built only on failure: these checks run thousands of times
// per input.
inline void Require(bool condition, const char* what) {
    if (!condition)
        Finding(what);
}

// One input through `run`: an exception that leaves the code under test is a finding too.
template <typename Run> int RunGuarded(Run&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        Finding(std::string("uncaught ") + typeid(e).name() + ": " + e.what());
    } catch (...) {
        Finding("uncaught exception of unknown type");
    }
    return 0;
}
