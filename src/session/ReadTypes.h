#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where one card's read stands. A read ends in Done, Failed or Cancelled and never leaves them.
enum class ReadState {
    Identifying,     // connect and select the application
    Waiting,         // the wait before the data (some readers need a moment after power-up)
    ReadingData,     // the seven reads of the card's data
    WaitingForPhoto, // the wait before the photograph
    ReadingPhoto,    // the photograph's chunks
    Done,
    Failed,
    Cancelled, // the card or its reader went away; nobody hears of it
};

const char* ReadStateName(ReadState state);

// Who asked for a read. A read for the web link hands its result to the link only.
enum class ReadPurpose {
    Insertion, // a card put into a reader (Automatic mode)
    Button,    // the clerk's read button
    Link,      // a web page or program over the local link
};

enum class ReadFailure {
    NoCard,    // nothing to read (a link's read with no card in)
    Connect,   // the card could not be connected
    InUse,     // another program holds the card for itself
    Reset,     // another program reset the card between two steps
    NotIdCard, // a payment card or an unknown one
    Exchange,  // the card stopped answering (the smart-card layer has logged why)
    Data,      // the data read cannot be decoded or shown
    Photo,     // the photograph came back short or holds no picture
};

// One read as its listeners see it.
struct ReadDescription {
    int Id = 0; // counts up from 1 for each read of the session
    std::string Reader;
    std::vector<std::uint8_t> Atr;
    ReadPurpose Purpose = ReadPurpose::Insertion;
    int CardType = -1; // the index into CardTypeNames once identified, -1 before or when unknown
    bool DataRead = false;
};

// One command of the APDU console and its answer.
struct ApduExchange {
    std::string Reader; // the card's reader; empty when there was no card to send to
    long Result = 0;    // the smart-card result; the answer below only on success
    std::vector<std::uint8_t> Response;
    std::uint16_t StatusWord = 0;
};

// The choices a read follows; the waits are in milliseconds.
struct ReadSettings {
    int ReadDelayMs = 1000;
    int PhotoDelayMs = 500;
    bool ReadPhoto = true;
};
