// What a log kept off the screen (the agent's journal) may hold of a card: nothing. The lines are the program's
// own texts with a synthetic card's values in them.
#include <DemoRecord.h>
#include <LogRedaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct RedactionCase {
    const char* name;
    std::string line;
    std::string logged;
};

void PrintTo(const RedactionCase& c, std::ostream* os) {
    *os << c.name;
}

class LogRedaction : public testing::TestWithParam<RedactionCase> {};

// The card the lines speak of; its English name is only found because the agent knows the card. Its Moo is a
// short code, which identifies nobody.
ThaiNationalID Holder() {
    ThaiNationalID r = ExpectedDemoRecord();
    r.Moo = "7";
    return r;
}

TEST_P(LogRedaction, KeepsWhatHappenedAndNothingOfTheCard) {
    EXPECT_EQ(RedactForLog(GetParam().line, CardTexts(Holder())), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogRedaction,
    testing::Values(
        RedactionCase{"photograph_path",
                      "Save picture failed: cannot open file \"/home/clerk/Documents/VELUNAR/1103700123458.jpg\": "
                      "Read-only file system",
                      "Save picture failed: cannot open file \"/home/clerk/Documents/VELUNAR/[file]\": Read-only file "
                      "system"},
        RedactionCase{
            "windows_path_and_hidden_file",
            "Save picture failed: cannot write file \"C:\\Users\\clerk\\VELUNAR\\.1103700123458.jpg.pc.12.tmp\": "
            "No space left on device",
            "Save picture failed: cannot write file \"C:\\Users\\clerk\\VELUNAR\\[file]\": No space left on "
            "device"},
        RedactionCase{"a_folder_of_that_name_above_the_data_folder",
                      "Save picture failed: cannot open file \"/srv/VELUNAR/branch 2/VELUNAR/1103700123458.jpg\": "
                      "Permission denied",
                      "Save picture failed: cannot open file \"/srv/VELUNAR/branch 2/VELUNAR/[file]\": Permission "
                      "denied"},
        RedactionCase{"the_log_and_the_folder_are_named",
                      "Cannot open file \"/srv/สาขา 2/VELUNAR/Data.txt\": it belongs to another account; this line was "
                      "not written",
                      "Cannot open file \"/srv/สาขา 2/VELUNAR/Data.txt\": it belongs to another account; this line was "
                      "not written"},
        RedactionCase{"number_quoted_alone", "Save picture failed: \"1103700123458\" is not a citizen number",
                      "Save picture failed: \"[card text]\" is not a citizen number"},
        RedactionCase{"unknown_card_number_in_groups", "read failed: 3 1001 00456 78 9 was refused",
                      "read failed: [number] was refused"},
        RedactionCase{"card_date", "the card's data cannot be logged: \"25321345\" is not a valid date",
                      "the card's data cannot be logged: \"[number]\" is not a valid date"},
        RedactionCase{"written_date", "born 15/08/2532", "born [number]"},
        RedactionCase{"english_name_known", "typed Thotsop Tuayang into the form",
                      "typed [card text] [card text] into the form"},
        RedactionCase{"thai_text", "the card's data cannot be logged: The Thai name นาย ก ข has 2 parts",
                      "the card's data cannot be logged: The Thai name [card text] has 2 parts"},
        RedactionCase{"forged_line_from_an_origin", "web link: refused http://evil.test\nvelunar-agent: stopped",
                      "web link: refused http://evil.test?velunar-agent: stopped"},
        RedactionCase{"the_agents_own_lines_stay", "web link ready on 127.0.0.1:8899",
                      "web link ready on 127.0.0.1:8899"},
        RedactionCase{"reader_and_codes_stay",
                      "read failed in ACS ACR1252 1S CL Reader 00 00: 0x80100069 (the card was removed)",
                      "read failed in ACS ACR1252 1S CL Reader 00 00: 0x80100069 (the card was removed)"},
        RedactionCase{"short_codes_of_the_card_stay", "data read: Virtual PCD 00 01, port 7",
                      "data read: Virtual PCD 00 01, port 7"}),
    [](const testing::TestParamInfo<RedactionCase>& param) { return std::string(param.param.name); });

TEST(LogRedaction, CardTextsLeaveOutWhatIdentifiesNobody) {
    const std::vector<std::string> texts = CardTexts(Holder());
    for (const char* kept :
         {"1103700123458", "Thotsop", "Tuayang", "Miss Thotsop Tuayang", "25320815", "1037-03-12345678"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), kept), texts.end()) << kept;
    for (const char* left : {"Miss", "7", "01", "123/45", ""})
        EXPECT_EQ(std::find(texts.begin(), texts.end(), left), texts.end()) << left;
}

} // namespace
