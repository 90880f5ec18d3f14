#include "X11FillExecutor.h"

#include "ClipboardActions.h"
#include "PlatformFillExecutor.h"

#include <memory>

#include <QByteArray>
#include <QGuiApplication>
#include <QMimeData>

// After Qt's headers: X11 defines None, Bool and KeyPress as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

X11FillExecutor::X11FillExecutor() {
    if (qGuiApp == nullptr)
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XTestQueryExtension(x11->display(), &eventBase, &errorBase, &major, &minor))
        m_display = x11->display();
}

X11FillExecutor::~X11FillExecutor() {
    GiveBackKeycodes();
}

void X11FillExecutor::Perform(const FillAction& action) {
    if (PerformClipboardAction(action))
        return;
    if (action.kind == FillAction::Kind::Paste)
        PressChord({XK_Control_L, XK_v});
    else if (action.kind == FillAction::Kind::PressKey)
        PressChord(
            {action.key == FillKey::Tab ? static_cast<unsigned long>(XK_Tab) : static_cast<unsigned long>(XK_Return)});
}

void X11FillExecutor::FillFinished() {
    GiveBackKeycodes();
    // The layout may change before the next fill.
    m_keymap.clear();
}

// Keys go down in order and up in reverse, each as its own event carrying only the key code.
void X11FillExecutor::PressChord(const std::vector<unsigned long>& keysyms) {
    if (m_display == nullptr)
        return;
    std::vector<unsigned> codes;
    for (unsigned long keysym : keysyms) {
        const unsigned code = KeycodeFor(keysym);
        if (code == 0)
            return;
        codes.push_back(code);
    }
    for (unsigned code : codes) {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XSync(m_display, False);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        XSync(m_display, False);
    }
}

void X11FillExecutor::LoadKeymap() {
    int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
    XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
    KeySym* syms =
        XGetKeyboardMapping(m_display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    m_keymap.clear();
    m_minKeycode = minKeycode;
    m_symsPerKeycode = perKeycode;
    if (syms == nullptr || perKeycode <= 0)
        return;
    m_keymap.assign(syms, syms + static_cast<std::size_t>(maxKeycode - minKeycode + 1) *
                                     static_cast<std::size_t>(perKeycode));
    XFree(syms);
}

unsigned X11FillExecutor::KeycodeFor(unsigned long keysym) {
    if (m_keymap.empty())
        LoadKeymap();
    if (m_symsPerKeycode <= 0)
        return 0;
    const std::size_t per = static_cast<std::size_t>(m_symsPerKeycode);
    const std::size_t count = m_keymap.size() / per;
    // Only the first column: that is what the key gives without Shift in the first group.
    for (std::size_t i = 0; i < count; ++i)
        if (m_keymap[i * per] == keysym)
            return static_cast<unsigned>(m_minKeycode) + static_cast<unsigned>(i);

    // No key gives it (V under a Thai-only layout): lend it a key code that has no symbols.
    for (std::size_t i = count; i-- > 0;) {
        bool spare = true;
        for (std::size_t column = 0; column < per && spare; ++column)
            spare = m_keymap[i * per + column] == NoSymbol;
        if (!spare)
            continue;
        const unsigned code = static_cast<unsigned>(m_minKeycode) + static_cast<unsigned>(i);
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(m_display, static_cast<int>(code), 2, both, 1);
        XSync(m_display, False);
        m_keymap[i * per] = keysym;
        m_borrowed.push_back(code);
        return code;
    }
    return 0;
}

void X11FillExecutor::GiveBackKeycodes() {
    if (m_display == nullptr || m_borrowed.empty())
        return;
    for (unsigned code : m_borrowed) {
        KeySym nothing = NoSymbol;
        XChangeKeyboardMapping(m_display, static_cast<int>(code), 1, &nothing, 1);
    }
    XSync(m_display, False);
    m_borrowed.clear();
}

std::unique_ptr<FillExecutor> CreatePlatformFillExecutor() {
    auto x11 = std::make_unique<X11FillExecutor>();
    if (!x11->Available())
        return nullptr;
    return x11;
}

void MarkClipboardSecret(QMimeData& data) {
    data.setData(QString::fromLatin1(PasswordManagerHintFormat), QByteArray(PasswordManagerHintSecret));
}
