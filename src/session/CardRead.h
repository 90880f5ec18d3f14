#pragma once

#include "CardWorker.h"
#include "ReadTypes.h"

#include <ThaiNationalID.h>

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPCSC;

// The read of one card, from identification to the photograph, as explicit states. Each step runs
// from a timer of its own, never inside another step or a card event. Its card commands go to the
// card worker as one job (connect if needed, one PC/SC transaction, the commands), so that another
// program's commands cannot come between a command and its GET RESPONSE and the event loop never
// waits on the card; the job's outcome comes back as a value, and everything is told here, on the
// owner's thread. The reader is looked up by name at every step: it may have gone in between.
//
// A failed exchange that looks like a card leaving is not reported at once: the read waits for the
// removal (then it is cancelled, and nobody hears of it) or, when none comes, fails then.
class CardRead {
public:
    CardRead(TPCSC& pcsc, CardWorker& worker, ReadDescription info, ReadSettings settings);
    // A step's job still running on the worker stops at its next command; nothing of it is told.
    ~CardRead();
    CardRead(const CardRead&) = delete;
    CardRead& operator=(const CardRead&) = delete;

    // Identifies the card; the later steps follow from the timers.
    void Begin();
    // The card or its reader went away: stops at once, without a word to anyone but OnEnded. The
    // outcome of a step still running on the worker is dropped.
    void Cancel();

    ReadState State() const { return m_state; }
    const ReadDescription& Info() const { return m_info; }
    bool Finished() const;

    // Told in this order; OnEnded is the last call this object makes, whatever the outcome.
    std::function<void(const std::string& line)> OnLog;
    std::function<void(const ReadDescription&)> OnIdentified;
    std::function<void(const ReadDescription&, const ThaiNationalID&)> OnDataRead;
    std::function<void(const ReadDescription&, int position)> OnPhotoProgress;
    std::function<void(const ReadDescription&, const std::vector<std::uint8_t>&)> OnPhotoRead;
    std::function<void(const ReadDescription&, ReadFailure, const std::string& text)> OnFailed;
    std::function<void(const ReadDescription&, ReadState)> OnEnded;

    // How long a failed exchange waits for the card's removal before it counts as a failure. The
    // monitor sees a card leave within half a second of the service.
    static constexpr int RemovalCheckMs = 1500;

    // What one step's job hands back from the worker.
    struct StepOutcome {
        bool connected = false; // the card is connected (identification)
        // The step failed; `mayBeRemoval`: in a way a card being pulled out fails, so the removal may
        // still come and make it a cancellation.
        std::optional<ReadFailure> failure;
        bool mayBeRemoval = false;
        std::string text;
        std::vector<std::string> logLines; // the smart-card layer's lines, logged only for a failure
        int cardType = -1;
        ThaiNationalID record;
        std::vector<std::uint8_t> photo;
    };

private:
    struct Failure {
        ReadFailure kind;
        std::string text;
        std::vector<std::string> logLines;
    };
    // One step's job; the worker looks at `cancelled` before each command.
    struct StepJob {
        std::atomic<bool> cancelled{false};
    };
    // A step's card work, on the worker's thread; it may tell the photograph's progress.
    using StepWork =
        std::function<StepOutcome(CardWorker::Cards&, const StepJob&, const std::function<void(int)>& progress)>;

    void Identify();
    void ReadData();
    void ReadPhoto();
    void Identified(StepOutcome& outcome);
    void DataRead(StepOutcome& outcome);
    void PhotoRead(StepOutcome& outcome);
    // Runs the step's card work on the worker; `done` gets its outcome here unless the read was
    // cancelled or destroyed meanwhile.
    void RunStep(ReadState state, StepWork work, void (CardRead::*done)(StepOutcome&));
    void DropJob();
    // Tells a failure, or waits for the removal first.
    bool Failed(StepOutcome& outcome);
    bool ReaderPresent() const;
    void Next(ReadState state, int delayMs);
    void Fail(ReadFailure kind, const std::string& text, std::vector<std::string> logLines = {});
    void FailUnlessRemoved(ReadFailure kind, const std::string& text, std::vector<std::string> logLines);
    void Finish(ReadState state);
    void Log(const std::string& line);

    TPCSC& m_pcsc;
    CardWorker& m_worker;
    ReadDescription m_info;
    const ReadSettings m_settings;
    ReadState m_state = ReadState::Identifying;
    QTimer m_timer;
    std::function<void()> m_onTimer;
    std::string_view m_getResponsePrefix;
    std::optional<Failure> m_pending;
    std::shared_ptr<StepJob> m_job; // the step's job while it runs on the worker
    // Held only by this object: the worker's deliveries for it are dropped once it has gone.
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};
