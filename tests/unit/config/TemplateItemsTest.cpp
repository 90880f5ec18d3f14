#include <TemplateItems.h>

#include <gtest/gtest.h>

TEST(SettingsTemplateItems, SplitTrimUpperCaseAndNoEmptyItems) {
    using Items = std::vector<std::string>;
    const std::pair<std::string, Items> cases[] = {
        {"", {}},
        {";", {}},
        {"CID;[TAB];TFULL;", {"CID", "[TAB]", "TFULL"}},
        {"cid; [tab] ;tFull", {"CID", "[TAB]", "TFULL"}},
        {"CID;;;TNAME;;", {"CID", "TNAME"}},
        {"\tCID\x01;  ;T NAME;", {"CID", "T NAME"}},
        {"ชื่อ;cid", {"ชื่อ", "CID"}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(TemplateItems(text), items) << text;
}

TEST(SettingsTemplateItems, JoinedEachFollowedBySemicolon) {
    EXPECT_EQ(JoinTemplateItems({}), "");
    EXPECT_EQ(JoinTemplateItems({"CID", "[TAB]"}), "CID;[TAB];");
    // Load and save again add nothing.
    EXPECT_EQ(JoinTemplateItems(TemplateItems("CID;;[TAB];;")), "CID;[TAB];");
}
