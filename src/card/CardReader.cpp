#include "CardReader.h"

#include "CardCommands.h"
#include "FieldDecoding.h"

int IdentifyCard(const SendApduFn& send) {
    for (std::size_t type = 0; type < SelectCommands.size(); ++type) {
        // A failed exchange leaves the response empty, so the next identifier is tried.
        std::string response;
        send(response, std::string(SelectCommands[type]));
        if (IsWaitingBytesResponse(response))
            return static_cast<int>(type);
    }
    return UnknownCardType;
}

bool SendWithGetResponse(const SendApduFn& send, const std::string& command, std::string& response,
                         std::string_view getResponsePrefix) {
    std::string first;
    if (!send(first, command))
        return false;
    if (!IsWaitingBytesResponse(first)) {
        response = std::move(first);
        return true;
    }
    std::string data;
    if (!send(data, GetResponseCommand(first, getResponsePrefix)))
        return false;
    response = std::move(data);
    return true;
}

bool ReadCardFields(const SendApduFn& send, ThaiNationalID& record, std::string_view getResponsePrefix) {
    // A read that stops half way must not leave the previous card's fields mixed with
    // this one's, so everything lands in a copy first.
    ThaiNationalID fresh = record;
    for (std::size_t index = 0; index < ReadCommands.size(); ++index) {
        std::string response;
        if (!SendWithGetResponse(send, std::string(ReadCommands[index]), response, getResponsePrefix))
            return false;
        DecodeField(static_cast<int>(index), HexToText(response), fresh);
    }
    record = std::move(fresh);
    return true;
}
