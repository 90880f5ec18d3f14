#include "FillActionFixtures.h"
#include "OutputFixtures.h"

#include <FillAction.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using A = FillAction;

const std::vector<std::uint8_t> Photo = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};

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

} // namespace
