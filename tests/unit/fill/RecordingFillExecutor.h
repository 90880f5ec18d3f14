#pragma once

#include <FillExecutor.h>

#include <functional>
#include <vector>

// Keeps the actions it is given, for tests. OnPerform lets a test act at a chosen action of a
// fill, as a card event arriving then would.
class RecordingFillExecutor : public FillExecutor {
public:
    void Perform(const FillAction& action) override;
    void FillFinished() override;

    std::vector<FillAction> Actions;
    int FinishedFills = 0;
    std::function<void(const FillAction&)> OnPerform;
};
