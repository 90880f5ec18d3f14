#pragma once

#include "FillAction.h"

// Performs fill actions on one platform (X11 keys and clipboard; a recorder in tests).
class FillExecutor {
public:
    virtual ~FillExecutor() = default;

    // Never runs the event loop. A Wait is handed over as it begins and needs nothing: the
    // engine times it, and the event loop runs meanwhile (on X11 the clipboard owner answers
    // the target's request for the data then).
    virtual void Perform(const FillAction& action) = 0;

    // The queue ran dry: give back anything borrowed for the fill (a remapped key code).
    virtual void FillFinished() {}
};
