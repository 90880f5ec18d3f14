#pragma once

#include <FillExecutor.h>

#include <functional>
#include <vector>

// Keeps the actions it is given, for tests. OnPerform lets a test act in the middle of a
// fill, as a card event arriving during a wait would.
class RecordingFillExecutor : public FillExecutor {
public:
    void Perform(const FillAction& action) override;
    void FillFinished() override;

    std::vector<FillAction> Actions;
    int FinishedFills = 0;
    std::function<void(const FillAction&)> OnPerform;
};
