#include "FillActionFixtures.h"
#include "OutputFixtures.h"

#include <CardError.h>
#include <FillFormEngine.h>
#include <RecordingFillExecutor.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using A = FillAction;

const std::vector<std::uint8_t> Photo = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};

TEST(FillFormEngine, RunsTheFillAndEndsWithAnEmptyClipboard) {
    RecordingFillExecutor executor;
    FillFormEngine engine(executor);
    engine.Type("TNAME;[TAB];TLAST;", SampleRecord(), SampleOptions(), Photo);
    ASSERT_FALSE(executor.Actions.empty());
    EXPECT_EQ(executor.Actions.back(), A::ClearClipboard());
    EXPECT_EQ(executor.FinishedFills, 1);
    EXPECT_FALSE(engine.Busy());
}

// A card event handled during a wait asks for another fill: it must not start between a
// clipboard set and its Ctrl+V, but after the whole first fill.
TEST(FillFormEngine, FillRequestedDuringAWaitIsQueuedBehindTheRunningOne) {
    RecordingFillExecutor executor;
    FillFormEngine engine(executor);
    bool requested = false;
    executor.OnPerform = [&](const A& action) {
        if (action.kind == A::Kind::Wait && !requested) {
            requested = true;
            EXPECT_TRUE(engine.Busy());
            engine.Type("TLAST;", SampleRecord(), SampleOptions(), Photo);
        }
    };
    engine.Type("TNAME;[TAB];", SampleRecord(), SampleOptions(), Photo);
    const std::vector<A> expected = Concat({{A::ClearClipboard()},
                                            Pasted(A::SetClipboardText("สมมติ")),
                                            {A::PressKey(FillKey::Tab)},
                                            {A::ClearClipboard()},
                                            Pasted(A::SetClipboardText("ทดลอง"))});
    EXPECT_EQ(executor.Actions, expected) << Describe(executor.Actions);
    EXPECT_EQ(executor.FinishedFills, 1);
    EXPECT_FALSE(engine.Busy());
}

TEST(FillFormEngine, ValueThatCannotBeFormattedTouchesNothing) {
    RecordingFillExecutor executor;
    FillFormEngine engine(executor);
    ThaiNationalID record = SampleRecord();
    record.ExpiryDate = "2570";
    EXPECT_THROW(engine.Type("CID;[TAB];EXPIRY;", record, SampleOptions(1), Photo), CardError);
    EXPECT_TRUE(executor.Actions.empty());
    EXPECT_FALSE(engine.Busy());
    engine.Type("[TAB];", record, SampleOptions(1), Photo);
    EXPECT_EQ(executor.Actions.size(), 2u);
}

TEST(FillFormEngine, SinglePastesAndClearingTheClipboard) {
    RecordingFillExecutor executor;
    FillFormEngine engine(executor);
    engine.PasteText("ข้อความ");
    engine.PastePhoto(Photo);
    engine.ClearClipboard();
    EXPECT_EQ(
        executor.Actions,
        Concat({Pasted(A::SetClipboardText("ข้อความ")), Pasted(A::SetClipboardPicture(Photo)), {A::ClearClipboard()}}));
    EXPECT_EQ(executor.FinishedFills, 3);
}

} // namespace
