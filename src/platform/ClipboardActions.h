#pragma once

#include <FillAction.h>

// On X11 every value a fill puts on the clipboard carries this format with this value, the
// mark that clipboard managers read as "do not keep".
inline constexpr const char* PasswordManagerHintFormat = "x-kde-passwordManagerHint";
inline constexpr const char* PasswordManagerHintSecret = "secret";

// The clipboard steps of a fill, the same on every platform (Qt's clipboard); a Wait needs nothing
// here, the engine times it. Returns false for the key steps, which each platform sends its own way.
bool PerformClipboardAction(const FillAction& action);
