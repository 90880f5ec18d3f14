#include "ResultTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ResultTextsTest, SCardErrorTexts) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "OK"},
        {0x80100001, "An internal consistency check failed."},
        {0x80100002, "The action was cancelled by an SCardCancel request."},
        {0x8010001D, "The Smart card resource manager is not running."},
        // pcsc-lite reports its "unsupported feature" under the Windows code of an unexpected card error.
        {0x8010001F, "An unexpected card error has occurred."},
        {0x80100022, "This smart card does not support the requested feature."},
        {0x8010002F, "A communications error with the smart card has been detected. Retry the operation."},
        {0x80100031, "The Smart card resource manager is too busy to complete this operation."},
        {0x80100065, "The reader cannot communicate with the card, due to ATR string configuration conflicts."},
        {0x80100069, "The smart card has been removed, so further communication is not possible."},
        {0x8010006F, "No PIN was presented to the Smart card."},
        // Outside or between the two ranges.
        {0x80100000, "Unknown error code."},
        {0x80100032, "Unknown error code."},
        {0x80100064, "Unknown error code."},
        {0x80100070, "Unknown error code."},
        {0x00000001, "Unknown error code."},
        {0xFFFFFFFF, "Unknown error code."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SCardErrorText(c.code), c.text) << std::hex << c.code;
}

TEST(ResultTextsTest, StatusWordTexts) {
    struct Case {
        std::uint16_t statusWord;
        const char* text;
    };
    const Case cases[] = {
        {0x9000, "OK"},
        {0x9100, "OK"},
        {0x6200, "State of non-volatile memory unchanged"},
        {0x6400, "State of non-volatile memory unchanged."},
        {0x6282, "State of non-volatile memory unchanged. End of file/record reached before reading Le bytes."},
        {0x6900, "Command not allowed. "},
        {0x6986, "Command not allowed. Command not allowed (no current EF)."},
        {0x6A82, "Wrong parameter. File not found."},
        {0x6A86, "Wrong parameters P1 or P2."},
        {0x6B00, "Wrong parameters P1 or P2."},
        {0x6F00, "Unknown error."},
        // Decided by SW1, SW2 in decimal.
        {0x6110, "16 response bytes are still available."},
        {0x6100, "0 response bytes are still available."},
        {0x61FF, "255 response bytes are still available."},
        {0x63C2, "State of non-volatile memory changed. Counter = 2"},
        {0x63CF, "State of non-volatile memory changed. Counter = 15"},
        {0x630F, "State of non-volatile memory changed."},
        {0x63B2, "State of non-volatile memory changed."},
        {0x6401, "State of non-volatile memory unchanged."},
        {0x6C20, "Wrong length Le: 32 expected."},
        {0x9005, "OK. 5 response byte(s) available"},
        {0x90FF, "OK. 255 response byte(s) available"},
        {0x9F0A, "OK. 10 response byte(s) available"},
        {0x91AE, "DESFire specific error code: "},
        {0x6285, "Unknown error code."},
        {0x6901, "Unknown error code."},
        {0x6A89, "Unknown error code."},
        {0x0000, "Unknown error code."},
        {0xFFFF, "Unknown error code."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusWordText(c.statusWord), c.text) << std::hex << c.statusWord;
}

TEST(ResultTextsTest, SystemErrorTextIsTrimmedAndEndsWithStop) {
    // The test runs in the C locale, so the C library's English messages apply.
    EXPECT_EQ(SystemErrorText(1), "Operation not permitted.");
    EXPECT_EQ(SystemErrorText(0), "Success.");

    const std::string text = SystemErrorText(6);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text, "Unknown.");
    EXPECT_EQ(text.back(), '.');
    EXPECT_NE(text.front(), ' ');
}

TEST(ResultTextsTest, SystemErrorTextWithoutSystemMessageIsUnknown) {
    // Numbers the C library has no message for, and codes that are no error number at all.
    for (const std::uint32_t code : {41u, 134u, 100000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(SystemErrorText(code), "Unknown.") << code;
}

TEST(ResultTextsTest, ErrorTextPicksBySign) {
    EXPECT_EQ(ErrorText(6), SystemErrorText(6));
    EXPECT_EQ(ErrorText(109), SystemErrorText(109));
    EXPECT_EQ(ErrorText(0), "Success.");
    EXPECT_EQ(ErrorText(0x7FFFFFFF), "Unknown.");
    EXPECT_EQ(ErrorText(0x80100069), "The smart card has been removed, so further communication is not possible.");
    EXPECT_EQ(ErrorText(0x80000000), "Unknown error code.");
}

} // namespace
