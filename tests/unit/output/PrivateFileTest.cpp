// The page saved as PDF goes through WritePrivateFile. The windows hand it UTF-8 text; a Thai folder and
// file name must name that file on every system (on Windows not through the ANSI code page).
#include <PortableFile.h>
#include <PrivateFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PrivateFile, WritesAndReplacesAFileOfAThaiNameInAThaiFolder) {
    const fs::path base = fs::temp_directory_path() / ("velunar-private-" + std::to_string(CurrentProcessId()));
    const std::string folder =
        PathText(base) + "/\xE0\xB9\x80\xE0\xB8\xAD\xE0\xB8\x81\xE0\xB8\xAA\xE0\xB8\xB2\xE0\xB8\xA3"; // "เอกสาร"
    const std::string name = "\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB8\x95\xE0\xB8\xA3.pdf"; // "บัตร.pdf"
    fs::create_directories(TextPath(folder));

    EXPECT_EQ(WritePrivateFile(folder + "/" + name, "first"), 0);
    EXPECT_EQ(WritePrivateFile(folder + "/" + name, "second"), 0);

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(TextPath(folder)))
        names.push_back(PathText(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{name}) << "the file alone, under its own name, no temporary left";
    EXPECT_EQ(ReadAll(TextPath(folder + "/" + name)), "second");

    std::error_code ignored;
    fs::remove_all(base, ignored);
}

} // namespace
