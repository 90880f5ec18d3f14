#pragma once

#include <FillExecutor.h>

#include <memory>

// The executor for the platform the program runs on, or nullptr when Fill Form cannot
// reach other programs there (no X11 display, no XTest).
std::unique_ptr<FillExecutor> CreatePlatformFillExecutor();
