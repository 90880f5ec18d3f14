#include "WindowsFillExecutor.h"

#include "ClipboardActions.h"
#include "PlatformFillExecutor.h"

#include <memory>

#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <windows.h>

void WindowsFillExecutor::Perform(const FillAction& action) {
    if (PerformClipboardAction(action))
        return;
    if (action.kind == FillAction::Kind::Paste)
        PressChord({VK_CONTROL, 'V'});
    else if (action.kind == FillAction::Kind::PressKey)
        PressChord({static_cast<unsigned short>(action.key == FillKey::Tab ? VK_TAB : VK_RETURN)});
}

// Keys go down in order and up in reverse, in one SendInput call so that no real key stroke can
// fall between them.
void WindowsFillExecutor::PressChord(const std::vector<unsigned short>& virtualKeys) {
    std::vector<INPUT> inputs;
    for (const unsigned short key : virtualKeys) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        inputs.push_back(down);
    }
    for (auto it = virtualKeys.rbegin(); it != virtualKeys.rend(); ++it) {
        INPUT up{};
        up.type = INPUT_KEYBOARD;
        up.ki.wVk = *it;
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(up);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::unique_ptr<FillExecutor> CreatePlatformFillExecutor() {
    return std::make_unique<WindowsFillExecutor>();
}

// Windows' clipboard history and cloud clipboard each honour a format of their own (a DWORD 0 each).
void MarkClipboardSecret(QMimeData& data) {
    const QByteArray no(4, '\0');
    data.setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data.setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
}
