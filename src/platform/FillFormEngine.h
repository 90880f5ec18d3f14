#pragma once

#include "FillAction.h"
#include "FillExecutor.h"

#include <deque>

// Types fill templates into the focused window through an executor. A fill is queued
// whole before anything runs, and a fill requested while another one waits (its waits run
// the event loop, so a card event can arrive) is queued behind it: no action can slip
// between "clipboard set" and its Ctrl+V.
class FillFormEngine {
public:
    explicit FillFormEngine(FillExecutor& executor) : m_executor(executor) {}

    // TypeTemplate for one read. Values are worked out before any action runs, so a
    // CardError from a value leaves the clipboard and the target untouched.
    void Type(const std::string& templateText, const ThaiNationalID& record, const OutputOptions& options,
              const std::vector<std::uint8_t>& photoJpeg);

    // PasteText / PastePhoto on their own.
    void PasteText(const std::string& text);
    void PastePhoto(const std::vector<std::uint8_t>& jpeg);

    // The template log line empties the clipboard as a fill would.
    void ClearClipboard();

    // Runs `actions` after whatever is queued.
    void Run(std::vector<FillAction> actions);

    // A fill is being performed (its waits are running the event loop).
    bool Busy() const { return m_running; }

private:
    FillExecutor& m_executor;
    std::deque<FillAction> m_queue;
    bool m_running = false;
};
