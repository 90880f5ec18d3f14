#pragma once

#include "ReadTypes.h"

#include <ThaiNationalID.h>

#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPCSC;
class TPCSCReader;

// The read of one card, from identification to the photograph, as explicit states. Each step runs
// from a timer of its own, never inside another step or a card event, and sends its commands inside
// one PC/SC transaction, so that another program's commands cannot come between a command and its
// GET RESPONSE. The reader is looked up by name at every step: it may have gone in between.
//
// A failed exchange that looks like a card leaving is not reported at once: the read waits for the
// removal (then it is cancelled, and nobody hears of it) or, when none comes, fails then.
class CardRead {
public:
    CardRead(TPCSC& pcsc, ReadInfo info, ReadSettings settings);
    ~CardRead();
    CardRead(const CardRead&) = delete;
    CardRead& operator=(const CardRead&) = delete;

    // Identifies the card now; the later steps follow from the timers.
    void Begin();
    // The card or its reader went away: stops at once, without a word to anyone but OnEnded.
    void Cancel();

    ReadState State() const { return m_state; }
    const ReadInfo& Info() const { return m_info; }
    bool Finished() const;

    // Told in this order; OnEnded is the last call this object makes, whatever the outcome.
    std::function<void(const std::string& line)> OnLog;
    std::function<void(const ReadInfo&)> OnIdentified;
    std::function<void(const ReadInfo&, const ThaiNationalID&)> OnDataRead;
    std::function<void(const ReadInfo&, int position)> OnPhotoProgress;
    std::function<void(const ReadInfo&, const std::vector<std::uint8_t>&)> OnPhotoRead;
    std::function<void(const ReadInfo&, ReadFailure, const std::string& text)> OnFailed;
    std::function<void(const ReadInfo&, ReadState)> OnEnded;

    // How long a failed exchange waits for the card's removal before it counts as a failure. The
    // monitor sees a card leave within half a second of the service.
    static constexpr int RemovalCheckMs = 1500;

private:
    struct Failure {
        ReadFailure kind;
        std::string text;
        std::vector<std::string> logLines;
    };
    enum class StepEnd { Ok, Failed, Removed };

    void Identify();
    void ReadData();
    void ReadPhoto();
    void Next(ReadState state, int delayMs);
    void Fail(ReadFailure kind, const std::string& text, std::vector<std::string> logLines = {});
    void FailUnlessRemoved(ReadFailure kind, const std::string& text);
    void Finish(ReadState state);
    void Log(const std::string& line);
    TPCSCReader* Reader() const;
    // Runs `commands` inside a transaction; the end tells how the transaction itself went.
    StepEnd InTransaction(TPCSCReader& reader, const std::function<void()>& commands);
    bool Send(std::string& response, const std::string& command);

    TPCSC& m_pcsc;
    ReadInfo m_info;
    const ReadSettings m_settings;
    ReadState m_state = ReadState::Identifying;
    QTimer m_timer;
    std::function<void()> m_onTimer;
    std::string_view m_getResponsePrefix;
    // The first exchange failure of the current step, logged only when the read really fails.
    std::optional<long> m_exchangeError;
    std::vector<std::string> m_heldLines;
    std::optional<Failure> m_pending;
};
