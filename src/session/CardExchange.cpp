#include "CardExchange.h"

#include "ResultLine.h"

#include <CardCommands.h>
#include <HexText.h>
#include <PCSCReader.h>

#include <cstdint>

bool CardExchange::Send(std::string& response, const std::string& command) {
    if (m_cancelled.load()) {
        if (!Error)
            Error = static_cast<long>(SCARD_E_CANCELLED);
        return false;
    }
    std::vector<std::uint8_t> received;
    std::uint16_t statusWord = 0;
    const LONG rc = m_reader.Transmit(HexToBytes(command), received, statusWord);
    if (rc != SCARD_S_SUCCESS) {
        if (!Error) {
            Error = rc;
            Held.push_back(ResultLine("Command Transmit failed with error code %1 (%2)", rc));
        }
        return false;
    }
    response = ResponseText(received, statusWord);
    return true;
}
