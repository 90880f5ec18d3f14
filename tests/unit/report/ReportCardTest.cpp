// The card holder's values and the picture decision, for the demo card read.
#include "ReportCard.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

ReportData DemoData() {
    ReportData data;
    data.Card = ReadDemoCard();
    data.CIDStyle = 0;
    data.DateStyle = 5;
    data.Remark = DemoRemark;
    return data;
}

std::string ValueOf(const ReportData& data, const std::string& name, const std::string& before = "untouched") {
    std::string value = before;
    frReport1GetValue(data, name, value);
    return value;
}

TEST(ReportValues, EveryVariableOfTheDemoCard) {
    const ReportData data = DemoData();
    ASSERT_EQ(data.Card.CID, "1103700123458");
    std::set<std::string> covered;
    for (const ExpectedValue& expected : DemoPrintedValues) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(ValueOf(data, expected.name), expected.text);
        covered.insert(expected.name);
    }
    // The expectations cover the whole table, and nothing else.
    EXPECT_EQ(covered, std::set<std::string>(ReportVariableNames.begin(), ReportVariableNames.end()));
}

TEST(ReportValues, OtherNamesAndOtherLetterCaseGetNoValue) {
    const ReportData data = DemoData();
    for (const char* name : {"mycid", "MYCID", "MyCid", "myREM", "MyPIC", "MyName", "", "MyCID "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ValueOf(data, name, "[kept]"), "[kept]");
    }
}

TEST(ReportValues, CidStyleChangesMyCidButNeverMyBar) {
    struct Case {
        int style;
        const char* cid;
    };
    for (const Case& c : {Case{0, "1103700123458"}, Case{1, "1 1037 00123 45 8"}, Case{2, "1-1037-00123-45-8"}}) {
        SCOPED_TRACE(c.style);
        ReportData data = DemoData();
        data.CIDStyle = c.style;
        EXPECT_EQ(ValueOf(data, "MyCID"), c.cid);
        EXPECT_EQ(ValueOf(data, "MyBar"), "1103700123458");
    }
}

TEST(ReportValues, DatesFollowDateStyleInTheBuddhistEra) {
    struct Case {
        int style;
        const char* birth;
        const char* issue;
        const char* expiry;
    };
    for (const Case& c : {Case{0, "15/8/32", "10/3/66", "14/8/75"}, Case{2, "15/08/2532", "10/03/2566", "14/08/2575"},
                          Case{4, "15 ส.ค. 2532", "10 มี.ค. 2566", "14 ส.ค. 2575"}}) {
        SCOPED_TRACE(c.style);
        ReportData data = DemoData();
        data.DateStyle = c.style;
        EXPECT_EQ(ValueOf(data, "MyBD"), c.birth);
        EXPECT_EQ(ValueOf(data, "MyISSUE"), c.issue);
        EXPECT_EQ(ValueOf(data, "MyEXPIRY"), c.expiry);
    }
}

// A page is still printed when a value cannot be formatted.
TEST(ReportValues, ValuesThatCannotBeFormattedStillPrint) {
    struct Case {
        const char* religion;
        const char* religionText;
    };
    for (const Case& c :
         {Case{"01", "พุทธ"}, Case{"10", "ไม่ระบุ"}, Case{"11", ""}, Case{"99", ""}, Case{"", ""}, Case{"x1", ""}}) {
        SCOPED_TRACE(c.religion);
        ReportData data = DemoData();
        data.Card.ReligionCode = c.religion;
        EXPECT_EQ(ValueOf(data, "MyREL"), c.religionText);
    }

    ReportData data = DemoData();
    data.Card.BirthDate = "25321315"; // month 13
    data.Card.ExpiryDate = "99999999";
    data.Card.IssueDate = "";
    EXPECT_EQ(ValueOf(data, "MyBD"), "25321315");
    EXPECT_EQ(ValueOf(data, "MyEXPIRY"), "ตลอดชีพ");
    EXPECT_EQ(ValueOf(data, "MyISSUE"), "");
}

TEST(ReportValues, AnEmptyRecordPrintsEmptyValues) {
    const ReportData data; // nothing read yet
    for (std::string_view name : ReportVariableNames) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(ValueOf(data, std::string(name)), "");
    }
}

TEST(ReportValues, SexAsTheWindowShowsIt) {
    for (const auto& [sex, text] : {std::pair{1, "ชาย"}, std::pair{2, "หญิง"}, std::pair{0, ""}}) {
        ReportData data = DemoData();
        data.Card.Sex = static_cast<std::uint8_t>(sex);
        EXPECT_EQ(ValueOf(data, "MySEX"), text) << "Sex " << sex;
    }
}

TEST(ReportPicture, MyPicShowsThePhotoOnlyWhenTheFileIsThere) {
    ReportTempDir dir;
    const std::string photo = dir.File("VELUNAR_tmp.jpg");
    WriteBytes(photo, "\xFF\xD8\xFF\xE0 jpeg");
    struct Case {
        const char* label;
        std::string path;
        bool visible;
    };
    for (const Case& c : {Case{"file", photo, true}, Case{"missing", dir.File("gone.jpg"), false},
                          Case{"folder", dir.Path(), false}, Case{"no path", "", false}}) {
        SCOPED_TRACE(c.label);
        ReportData data;
        data.PhotoPath = c.path;
        TReportPictureView view{"MyPIC", true, ""};
        frReport1EnterRect(data, view);
        EXPECT_EQ(view.Visible, c.visible);
        EXPECT_EQ(view.PictureFile, c.visible ? c.path : "");
    }
}

TEST(ReportPicture, OtherPicturesAreLeftAlone) {
    ReportData data; // no photograph: MyPIC would be hidden
    for (const char* name : {"MyPic", "mypic", "logo", ""}) {
        SCOPED_TRACE(name);
        TReportPictureView view{name, true, ""};
        frReport1EnterRect(data, view);
        EXPECT_TRUE(view.Visible);
        EXPECT_EQ(view.PictureFile, "");
    }
}

} // namespace
