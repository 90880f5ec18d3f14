#pragma once

#include "OutputOptions.h"

#include <ThaiNationalID.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

enum class FillKey { Tab, Enter };

// One step of a fill, for an executor to perform in order.
struct FillAction {
    enum class Kind {
        ClearClipboard,
        SetClipboardText,    // text
        SetClipboardPicture, // picture: the photograph's JPEG, put on the clipboard at its own size
        Wait,                // wait; the clipboard must keep answering meanwhile
        Paste,               // Ctrl down, V down, V up, Ctrl up
        PressKey,            // key down and up
    };

    Kind kind = Kind::ClearClipboard;
    std::string text;
    std::vector<std::uint8_t> picture;
    std::chrono::milliseconds wait{0};
    FillKey key = FillKey::Tab;

    bool operator==(const FillAction&) const = default;

    static FillAction ClearClipboard() { return {}; }
    static FillAction SetClipboardText(std::string value);
    static FillAction SetClipboardPicture(std::vector<std::uint8_t> jpeg);
    static FillAction Wait(std::chrono::milliseconds span);
    static FillAction Paste();
    static FillAction PressKey(FillKey key);
};

// Time the target gets to see the clipboard before Ctrl+V, and to fetch it after.
inline constexpr std::chrono::milliseconds PasteWait{100};

// Clipboard set, wait, Ctrl+V, wait, clipboard cleared.
void AppendPaste(std::vector<FillAction>& actions, FillAction setClipboard);

// The whole fill of one read: the clipboard cleared, then per template item a pasted
// value, the pasted photograph (only with options.ReadPhoto), or a Tab or Enter stroke.
// Every value is worked out before anything is performed. Throws CardError where
// TokenText does.
std::vector<FillAction> BuildFillActions(const std::string& templateText, const ThaiNationalID& record,
                                         const OutputOptions& options, const std::vector<std::uint8_t>& photoJpeg);
