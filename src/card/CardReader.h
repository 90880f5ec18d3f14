#pragma once

#include "CardCommands.h"
#include "ThaiNationalID.h"

#include <functional>
#include <string>
#include <string_view>

// One exchange with the card: command as hex text ("80B0000402000D"); on success
// `response` becomes the spaced upper-case hex of the data ("3B 67 00"), or the two hex
// digits of SW2 when the card answered 61xx with no data, or "" otherwise. Returns false
// when the exchange itself failed, leaving `response` unchanged.
using SendApduFn = std::function<bool(std::string& response, const std::string& command)>;

// Selects the known applications in turn; the first answered with 61xx (a two-character
// response) gives the card type, 0 to 2 as in CardTypeNames; -1 when none is.
int IdentifyCard(const SendApduFn& send);

// Sends `command` and, when the card answers 61xx, fetches the waiting bytes with GET
// RESPONSE (`getResponsePrefix` + the count, see GetResponsePrefixForAtr). `response` gets
// the data of whichever answer holds it. False when either exchange failed.
bool SendWithGetResponse(const SendApduFn& send, const std::string& command, std::string& response,
                         std::string_view getResponsePrefix = GetResponsePrefix);

// Step 2's seven reads, each followed by GET RESPONSE as SendWithGetResponse does. Reads into
// a copy and only assigns `record` when all seven exchanges succeeded and decoded; returns
// false on a failed exchange (record untouched); throws CardError on bad data (record untouched).
bool ReadCardFields(const SendApduFn& send, ThaiNationalID& record,
                    std::string_view getResponsePrefix = GetResponsePrefix);
