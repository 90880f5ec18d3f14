#include "OutputFixtures.h"

#include <CardError.h>
#include <FillAction.h>
#include <FillFormEngine.h>
#include <RecordingFillExecutor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using A = FillAction;

const std::vector<std::uint8_t> Photo = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};

std::vector<A> Pasted(A set) {
    return {std::move(set), A::Wait(PasteWait), A::Paste(), A::Wait(PasteWait), A::ClearClipboard()};
}

std::vector<A> Concat(std::initializer_list<std::vector<A>> parts) {
    std::vector<A> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Describe(const std::vector<A>& actions) {
    static const char* names[] = {"Clear", "Text", "Picture", "Wait", "Paste", "Key"};
    std::string text;
    for (const A& a : actions) {
        text += names[static_cast<int>(a.kind)];
        if (a.kind == A::Kind::SetClipboardText)
            text += "(" + a.text + ")";
        if (a.kind == A::Kind::PressKey)
            text += a.key == FillKey::Tab ? "(Tab)" : "(Enter)";
        text += " ";
    }
    return text;
}

TEST(BuildFillActions, PastesValuesAndStrokesKeysInTemplateOrder) {
    const std::vector<A> actions = BuildFillActions("CID;[TAB];TFULL;[CRLF];", SampleRecord(), SampleOptions(0), Photo);
    const std::vector<A> expected = Concat({{A::ClearClipboard()},
                                            Pasted(A::SetClipboardText("1101700203451")),
                                            {A::PressKey(FillKey::Tab)},
                                            Pasted(A::SetClipboardText("นาย สมมติ กลาง ทดลอง")),
                                            {A::PressKey(FillKey::Enter)}});
    EXPECT_EQ(actions, expected) << Describe(actions);
}

TEST(BuildFillActions, ValuesFollowTheDataType) {
    const std::vector<A> actions = BuildFillActions("CID;AGENOW;ADDRTB;", SampleRecord(), SampleOptions(2), Photo);
    EXPECT_EQ(actions, Concat({{A::ClearClipboard()},
                               Pasted(A::SetClipboardText("1-1017-00203-45-1")),
                               Pasted(A::SetClipboardText("31")),
                               Pasted(A::SetClipboardText("บางรัก"))}))
        << Describe(actions);
}

TEST(BuildFillActions, PhotoIsPastedOnlyWhilePhotoReadingIsOn) {
    OutputOptions options = SampleOptions();
    options.ReadPhoto = false;
    EXPECT_EQ(BuildFillActions("PHOTO;[TAB];", SampleRecord(), options, Photo),
              (std::vector<A>{A::ClearClipboard(), A::PressKey(FillKey::Tab)}));
    options.ReadPhoto = true;
    EXPECT_EQ(BuildFillActions("PHOTO;[TAB];", SampleRecord(), options, Photo),
              Concat({{A::ClearClipboard()}, Pasted(A::SetClipboardPicture(Photo)), {A::PressKey(FillKey::Tab)}}));
}

TEST(BuildFillActions, EmptyValueStillCostsAPaste) {
    ThaiNationalID record = SampleRecord();
    record.ThaiMiddleName.clear();
    EXPECT_EQ(BuildFillActions("TMIDDLE;", record, SampleOptions(), Photo),
              Concat({{A::ClearClipboard()}, Pasted(A::SetClipboardText(""))}));
}

TEST(BuildFillActions, KeysAloneHaveNoWaitsAndUnknownItemsNothing) {
    EXPECT_EQ(BuildFillActions("[tab]; [CRLF] ;NOPE;;[TAB];", SampleRecord(), SampleOptions(), Photo),
              (std::vector<A>{A::ClearClipboard(), A::PressKey(FillKey::Tab), A::PressKey(FillKey::Enter),
                              A::PressKey(FillKey::Tab)}));
}

TEST(BuildFillActions, TokensWithoutAValueForTheDataTypeAreSkipped) {
    EXPECT_EQ(BuildFillActions("CID;TNAME;", SampleRecord(), SampleOptions(3), Photo),
              Concat({{A::ClearClipboard()}, Pasted(A::SetClipboardText("สมมติ"))}));
}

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
