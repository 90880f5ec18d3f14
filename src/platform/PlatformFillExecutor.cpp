#include "PlatformFillExecutor.h"

#ifdef _WIN32
#include "WindowsFillExecutor.h"

std::unique_ptr<FillExecutor> CreatePlatformFillExecutor() {
    return std::make_unique<WindowsFillExecutor>();
}
#else
#include "X11FillExecutor.h"

std::unique_ptr<FillExecutor> CreatePlatformFillExecutor() {
    auto x11 = std::make_unique<X11FillExecutor>();
    if (!x11->Available())
        return nullptr;
    return x11;
}
#endif
