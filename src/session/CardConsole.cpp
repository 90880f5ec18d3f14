#include "CardConsole.h"

#include "ReadSession.h"
#include "ResultLine.h"

#include <CardText.h>
#include <FieldDecoding.h>
#include <HexText.h>
#include <PCSC.h>
#include <ResultTexts.h>

#include <cstdio>

void CardConsole::Line(const std::string& line) const {
    if (OnLine)
        OnLine(line);
}

void CardConsole::Done() const {
    if (OnDone)
        OnDone();
}

void CardConsole::Connect(const std::string& reader) {
    m_session.Connect(reader, [this](long rc) {
        Line(rc == SCARD_S_SUCCESS ? "Step 1 Card Connected."
                                   : ResultLine("Card connect failed with error code %1 (%2)", rc));
        Done();
    });
}

void CardConsole::Disconnect(const std::string& reader) {
    m_session.Disconnect(reader, SCARD_UNPOWER_CARD, [this](long rc) {
        Line(rc == SCARD_S_SUCCESS ? "Card Disconnected."
                                   : ResultLine("Card Disconnect failed with error code %1 (%2)", rc));
        Done();
    });
}

void CardConsole::Transmit(const std::string& commandText) {
    const std::vector<std::uint8_t> command = HexToBytes(commandText);
    Line("Sending APDU to card: " + BytesToHex(command));
    m_session.Transmit(command, [this](const ApduExchange& exchange) {
        if (exchange.Result != SCARD_S_SUCCESS) {
            Line(ResultLine("SCardTransmit failed with error code %1 (%2)", exchange.Result));
            Done();
            return;
        }
        Line("SCardTransmit succeeded.");
        char statusWord[5];
        std::snprintf(statusWord, sizeof statusWord, "%04X", static_cast<unsigned>(exchange.StatusWord));
        Line(std::string("Card response status word: ") + statusWord + " (" + StatusWordText(exchange.StatusWord) +
             ")");
        if (!exchange.Response.empty())
            Line("Card response data: " + CardText(HexToText(BytesToHex(exchange.Response))));
        Done();
    });
}
