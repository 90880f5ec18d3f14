#pragma once

#include <FillAction.h>

class QMimeData;

// The clipboard steps of a fill, the same on every platform (Qt's clipboard); a Wait needs nothing
// here, the engine times it. Returns false for the key steps, which each platform sends its own way.
bool PerformClipboardAction(const FillAction& action);

// Tells clipboard histories not to keep `data`: citizen numbers, names and photographs must not pile up there.
// Each platform marks it its own way (defined beside its executor).
void MarkClipboardSecret(QMimeData& data);
