#pragma once

#include <CardReader.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

class TPCSCReader;

// One step's commands to the card, on the card worker's thread: each command goes through the reader's
// Transmit and comes back in the form the read sequence takes (ResponseText). Keeps the first exchange
// failure and the lines held back for the case that the read really fails. A cancelled step sends nothing
// more.
class CardExchange {
public:
    CardExchange(TPCSCReader& reader, const std::atomic<bool>& cancelled) : m_reader(reader), m_cancelled(cancelled) {}

    bool Send(std::string& response, const std::string& command);
    SendApduFn Sender() {
        return [this](std::string& response, const std::string& command) { return Send(response, command); };
    }

    std::optional<long> Error;
    std::vector<std::string> Held;

private:
    TPCSCReader& m_reader;
    const std::atomic<bool>& m_cancelled;
};
