#pragma once

#include <chrono>
#include <string>

// Sends the X11 client window `window` a _NET_WM_PING and waits, with the event loop running, for its answer.
// A client answers when it reads the ping from its event queue, so by then it has also read every event queued
// before it (a focus change, say), and keys sent afterwards reach it after those. Returns an empty string on
// success, else what went wrong.
std::string PingWindow(unsigned long window, std::chrono::milliseconds timeout);
