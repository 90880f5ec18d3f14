#include "RecordingFillExecutor.h"

void RecordingFillExecutor::Perform(const FillAction& action) {
    Actions.push_back(action);
    if (OnPerform)
        OnPerform(action);
}

void RecordingFillExecutor::FillFinished() {
    ++FinishedFills;
}
