#pragma once

#include <winscard.h>

// Shared by the fake library and the tests that call it.
enum class FakeEntry : LONG {
    Other = 0,
    Cancel,
    Connect,
    Control,
    Disconnect,
    EstablishContext,
    GetAttrib,
    GetStatusChange,
    ListReaders,
    Reconnect,
    ReleaseContext,
    Transmit,
};

// Far from every PC/SC and system code, so a real result cannot pass for one.
constexpr LONG FakeCode(FakeEntry entry) {
    return 0x0FA4E000 + static_cast<LONG>(entry);
}

constexpr SCARDCONTEXT FakeContext = 0x5EED;
constexpr SCARDHANDLE FakeCard = 0xCA4D;
constexpr char FakeReaderList[] = "Synthetic Reader 00\0Synthetic Reader 01\0";
