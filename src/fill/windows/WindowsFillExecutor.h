#pragma once

#include <FillExecutor.h>

#include <vector>

// Fill actions on Windows: Qt's clipboard, and key events sent with SendInput. They reach the
// window with the keyboard focus, as the keyboard's own would (not a program that runs with higher
// rights than ours: Windows keeps those apart).
class WindowsFillExecutor : public FillExecutor {
public:
    void Perform(const FillAction& action) override;

private:
    // Virtual-key codes: the same under every keyboard layout, so Ctrl+V pastes under a Thai one too.
    static void PressChord(const std::vector<unsigned short>& virtualKeys);
};
