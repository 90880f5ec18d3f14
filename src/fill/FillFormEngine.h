#pragma once

#include <FillAction.h>
#include <FillExecutor.h>

#include <deque>
#include <functional>
#include <memory>

class QTimer;

// Types fill templates into the focused window through an executor, from the event loop and
// never inside the caller: Type, PasteText, PastePhoto, ClearClipboard and Run only queue their
// actions and return. The first action runs from a zero-delay timer, so a handler of a card event
// that asks for a fill returns before anything is pasted, and the event's other listeners (the
// web link's messages) are not kept waiting for the typing.
//
// Actions are performed one after another; a Wait is a timer, and the event loop runs until it
// fires (on X11 the target asks us, the clipboard's owner, for the data meanwhile). A fill asked
// for while another runs is queued whole behind it: nothing slips between "clipboard set" and its
// Ctrl+V. Needs a QCoreApplication. Destroying the engine drops what is queued; the executor is
// not called again.
class FillFormEngine {
public:
    explicit FillFormEngine(FillExecutor& executor);
    ~FillFormEngine();
    FillFormEngine(const FillFormEngine&) = delete;
    FillFormEngine& operator=(const FillFormEngine&) = delete;

    // TypeTemplate for one read. Values are worked out before anything is queued, so a CardError
    // from a value leaves the queue, the clipboard and the target untouched.
    void Type(const std::string& templateText, const ThaiNationalID& record, const OutputOptions& options,
              const std::vector<std::uint8_t>& photoJpeg);

    // PasteText / PastePhoto on their own.
    void PasteText(const std::string& text);
    void PastePhoto(const std::vector<std::uint8_t>& jpeg);

    // The template log line empties the clipboard as a fill would.
    void ClearClipboard();

    // Queues `actions` after whatever is queued; starts performing from the event loop when idle.
    void Run(std::vector<FillAction> actions);

    // From the first queued action until the queue ran dry.
    bool Busy() const { return m_busy; }

    // The queue ran dry: called after the executor's FillFinished, with Busy() already false, so a
    // fill queued from here starts a run of its own.
    std::function<void()> OnFinished;

private:
    // Performs queued actions up to the next Wait (then starts its timer) or to the end of the queue.
    void Step();

    FillExecutor& m_executor;
    std::deque<FillAction> m_queue;
    // One timer for the start and for every wait; it dies with the engine, and with it any pending step.
    std::unique_ptr<QTimer> m_timer;
    bool m_busy = false;
};
