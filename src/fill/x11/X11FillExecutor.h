#pragma once

#include <FillExecutor.h>

#include <vector>

// On X11 every value a fill puts on the clipboard carries this format with this value, the
// mark that clipboard managers (KDE's Klipper and others) read as "do not keep".
inline constexpr const char* PasswordManagerHintFormat = "x-kde-passwordManagerHint";
inline constexpr const char* PasswordManagerHintSecret = "secret";

// Xlib's display type, named here so that X11's macros (None, Bool, KeyPress) stay out of
// every file that includes this one.
struct _XDisplay;

// Fill actions on X11: Qt's clipboard, and key events from the XTest extension on the
// display Qt runs on. They reach the window with the keyboard focus, in X11 programs only
// (under Wayland, those running through XWayland).
class X11FillExecutor : public FillExecutor {
public:
    X11FillExecutor();
    ~X11FillExecutor() override;
    X11FillExecutor(const X11FillExecutor&) = delete;
    X11FillExecutor& operator=(const X11FillExecutor&) = delete;

    // Qt runs on X11 and the server has XTest. Without it key actions do nothing.
    bool Available() const { return m_display != nullptr; }

    void Perform(const FillAction& action) override;
    void FillFinished() override;

private:
    void PressChord(const std::vector<unsigned long>& keysyms);
    // A key code that gives `keysym` without Shift or another group; when the layout has
    // none (V under a Thai-only layout) a spare key code is mapped to it for this fill.
    unsigned KeycodeFor(unsigned long keysym);
    void LoadKeymap();
    void GiveBackKeycodes();

    _XDisplay* m_display = nullptr;
    // The server's keyboard map, read once per fill (Xlib's own copy is not kept fresh
    // while Qt owns the event queue).
    int m_minKeycode = 0;
    int m_symsPerKeycode = 0;
    std::vector<unsigned long> m_keymap;
    std::vector<unsigned> m_borrowed;
};
