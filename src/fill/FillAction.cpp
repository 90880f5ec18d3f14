#include "FillAction.h"

#include "Template.h"
#include "TemplateTokens.h"

FillAction FillAction::SetClipboardText(std::string value) {
    FillAction action;
    action.kind = Kind::SetClipboardText;
    action.text = std::move(value);
    return action;
}

FillAction FillAction::SetClipboardPicture(std::vector<std::uint8_t> jpeg) {
    FillAction action;
    action.kind = Kind::SetClipboardPicture;
    action.picture = std::move(jpeg);
    return action;
}

FillAction FillAction::Wait(std::chrono::milliseconds span) {
    FillAction action;
    action.kind = Kind::Wait;
    action.wait = span;
    return action;
}

FillAction FillAction::Paste() {
    FillAction action;
    action.kind = Kind::Paste;
    return action;
}

FillAction FillAction::PressKey(FillKey key) {
    FillAction action;
    action.kind = Kind::PressKey;
    action.key = key;
    return action;
}

void AppendPaste(std::vector<FillAction>& actions, FillAction setClipboard) {
    actions.push_back(std::move(setClipboard));
    actions.push_back(FillAction::Wait(PasteWait));
    actions.push_back(FillAction::Paste());
    actions.push_back(FillAction::Wait(PasteWait));
    actions.push_back(FillAction::ClearClipboard());
}

std::vector<FillAction> BuildFillActions(const std::string& templateText, const ThaiNationalID& record,
                                         const OutputOptions& options, const std::vector<std::uint8_t>& photoJpeg) {
    std::vector<FillAction> actions{FillAction::ClearClipboard()};
    for (const std::string& item : ParseTemplate(templateText)) {
        if (item == TokenTab) {
            actions.push_back(FillAction::PressKey(FillKey::Tab));
        } else if (item == TokenEnter) {
            actions.push_back(FillAction::PressKey(FillKey::Enter));
        } else if (item == TokenPhoto) {
            if (options.ReadPhoto)
                AppendPaste(actions, FillAction::SetClipboardPicture(photoJpeg));
        } else if (std::optional<std::string> value = TokenText(item, record, options)) {
            AppendPaste(actions, FillAction::SetClipboardText(std::move(*value)));
        }
    }
    return actions;
}
