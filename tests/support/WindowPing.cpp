#include "WindowPing.h"

#include "EventLoopWait.h"

#include <memory>

// After the Qt headers that EventLoopWait.h brings: X11 defines None, Bool and KeyPress as macros.
#include <X11/Xlib.h>

std::string PingWindow(unsigned long window, std::chrono::milliseconds timeout) {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return "cannot open the X display";
    const Window root = DefaultRootWindow(display.get());
    // Answers go to the root window, to whoever listens there for changes of its children (GTK) or of the
    // root itself (Qt).
    XSelectInput(display.get(), root, SubstructureNotifyMask | StructureNotifyMask);
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display.get(), "_NET_WM_PING", False);

    Atom* supported = nullptr;
    int count = 0;
    bool answersPings = false;
    if (XGetWMProtocols(display.get(), window, &supported, &count) != 0) {
        for (int i = 0; i < count; ++i)
            answersPings = answersPings || supported[i] == ping;
        XFree(supported);
    }
    if (!answersPings)
        return "window " + std::to_string(window) + " does not take part in _NET_WM_PING";

    // A stamp of our own tells our answer from those to the window manager's pings.
    static long lastStamp = 0x56454c00L;
    const long stamp = ++lastStamp;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(ping);
    request.xclient.data.l[1] = stamp;
    request.xclient.data.l[2] = static_cast<long>(window);
    if (XSendEvent(display.get(), window, False, NoEventMask, &request) == 0)
        return "cannot send a ping to window " + std::to_string(window);
    XFlush(display.get());

    bool answered = false;
    const bool done = WaitUntil(
        [&] {
            while (!answered && XPending(display.get()) > 0) {
                XEvent event;
                XNextEvent(display.get(), &event);
                answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                           static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp &&
                           static_cast<unsigned long>(event.xclient.data.l[2]) == window;
            }
            return answered;
        },
        timeout);
    return done ? std::string() : "window " + std::to_string(window) + " did not answer a ping";
}
