#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs the Qt event loop (really blocking in it, so idle hooks fire) until `done`
// holds or the time runs out. Returns whether `done` held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                      const std::function<void()>& eachPass = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        if (eachPass)
            eachPass();
    }
    return true;
}

// Keeps the event loop running for a while, for "nothing else happens" checks.
inline void RunFor(std::chrono::milliseconds span, const std::function<void()>& eachPass = {}) {
    WaitUntil([] { return false; }, span, eachPass);
}
