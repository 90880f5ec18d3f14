#include <LinkToken.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinkToken, IsBesideTheSettingsFile) {
    EXPECT_EQ(LinkTokenPath("/home/clerk/.config/velunar/velunar.INI"),
              "/home/clerk/.config/velunar/velunar-api.token");
}

TEST(LinkToken, IsRandomAndReadableByTheUserAlone) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "sub" / LinkTokenFileName;
    const std::string first = CreateLinkToken(file);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(ReadAll(file), first + "\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string second = CreateLinkToken(file);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadAll(file), second + "\n");
}

// The extension's key lasts across starts, so that a paired extension keeps knowing this program; what is not a
// key of ours in its place is replaced by a new one.
TEST(ExtensionKey, IsKeptAcrossStartsAndReplacedWhenNotAKey) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / ExtensionKeyFileName;
    const std::string first = LoadOrCreateExtensionKey(file);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(LoadOrCreateExtensionKey(file), first) << "the next start";
    for (const char* planted : {"", "0123", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\n"}) {
        SCOPED_TRACE(planted);
        std::ofstream(file, std::ios::trunc) << planted;
        const std::string again = LoadOrCreateExtensionKey(file);
        EXPECT_EQ(again.size(), 64u);
        EXPECT_EQ(ReadAll(file), again + "\n");
    }
}

TEST(LinkToken, ALinkPlantedAtTheNameIsReplacedNotFollowed) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const fs::path target = folder / "elsewhere";
    { std::ofstream(target) << "keep"; }
    fs::create_symlink(target, folder / LinkTokenFileName);
    const std::string token = CreateLinkToken(folder / LinkTokenFileName);
    EXPECT_EQ(ReadAll(target), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / LinkTokenFileName));
    EXPECT_EQ(ReadAll(folder / LinkTokenFileName), token + "\n");
}

TEST(LinkToken, ComparesWholeTokens) {
    EXPECT_TRUE(SameToken("abc", "abc"));
    EXPECT_FALSE(SameToken("abd", "abc"));
    EXPECT_FALSE(SameToken("ab", "abc"));
    EXPECT_FALSE(SameToken("abcd", "abc"));
    EXPECT_FALSE(SameToken("", "")) << "no token set lets no one in";
}

} // namespace
