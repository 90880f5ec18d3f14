#pragma once

#include <FillAction.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// What AppendPaste makes of one clipboard value.
inline std::vector<FillAction> Pasted(FillAction set) {
    return {std::move(set), FillAction::Wait(PasteWait), FillAction::Paste(), FillAction::Wait(PasteWait),
            FillAction::ClearClipboard()};
}

inline std::vector<FillAction> Concat(std::initializer_list<std::vector<FillAction>> parts) {
    std::vector<FillAction> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One action as a failure message shows it.
inline std::string Describe(const FillAction& action) {
    static const char* names[] = {"Clear", "Text", "Picture", "Wait", "Paste", "Key"};
    std::string text = names[static_cast<int>(action.kind)];
    if (action.kind == FillAction::Kind::SetClipboardText)
        text += "(" + action.text + ")";
    if (action.kind == FillAction::Kind::PressKey)
        text += action.key == FillKey::Tab ? "(Tab)" : "(Enter)";
    return text;
}

inline std::string Describe(const std::vector<FillAction>& actions) {
    std::string text;
    for (const FillAction& action : actions)
        text += Describe(action) + " ";
    return text;
}
