#pragma once

#include "VcardControl.h"
#include "WinSCardApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// The ATRs the Linux virtual card gives (VirtualCard::DefaultAtr).
inline const Bytes ThaiT0Atr = {0x3B, 0x79, 0x18, 0x00, 0x00, 0x54, 0x48, 0x20, 0x4E, 0x49, 0x44, 0x20, 0x31, 0x30};
inline const Bytes ThaiOlderAtr = {0x3B, 0x67, 0x00, 0x00, 0x2D, 0x20, 0x36, 0x00, 0x00, 0x78, 0x90};
inline const Bytes ThaiDirectAtr = {0x3B, 0x89, 0x01, 0x54, 0x48, 0x20, 0x4E, 0x49, 0x44, 0x20, 0x31, 0x30, 0xD6};

// Tests with the virtual card in the virtual reader: each starts with the reader empty and leaves
// it empty, whatever it put in.
class VirtualCardTest : public ::testing::Test {
protected:
    static constexpr auto CardTimeout = std::chrono::seconds(10);

    void SetUp() override {
        ASSERT_TRUE(WinSCard().Complete()) << "winscard.dll beside the program, with all its entries";
        ASSERT_TRUE(VcardControlled()) << "run through scripts/test-windows.sh: it starts and stops the card";
        ASSERT_EQ(WinSCard().EstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &m_context), SCARD_S_SUCCESS);
        const ReaderSeen seen = WaitForCard(m_context, false, CardTimeout);
        ASSERT_EQ(seen.Result, SCARD_S_SUCCESS);
        ASSERT_EQ(seen.State & SCARD_STATE_EMPTY, static_cast<DWORD>(SCARD_STATE_EMPTY));
    }

    void TearDown() override {
        if (m_started) {
            VcardRemove();
            EXPECT_EQ(WaitForCard(m_context, false, CardTimeout).State & SCARD_STATE_EMPTY,
                      static_cast<DWORD>(SCARD_STATE_EMPTY))
                << "the card did not leave";
        }
        if (m_context != 0)
            WinSCard().ReleaseContext(m_context);
    }

    // Asks for a card and returns without waiting for it.
    void StartCard(const std::string& kind, const std::string& options = {}) {
        VcardInsert(kind, options);
        m_started = true;
    }

    // Puts a card in and waits until the reader shows it.
    ReaderSeen Insert(const std::string& kind, const std::string& options = {}) {
        StartCard(kind, options);
        return WaitForCard(m_context, true, CardTimeout);
    }

    // Ends the card's process and waits until the reader is empty.
    ReaderSeen Remove() {
        VcardRemove();
        m_started = false;
        return WaitForCard(m_context, false, CardTimeout);
    }

    LONG Connect(DWORD share, SCARDHANDLE* card, DWORD* protocol) const {
        return WinSCard().Connect(m_context, VirtualReader, share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, card,
                                  protocol);
    }

    SCARDCONTEXT m_context = 0;
    bool m_started = false;
};
