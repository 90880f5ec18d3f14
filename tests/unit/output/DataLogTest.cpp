#include "TempFolder.h"

#include <DataFolder.h>
#include <DataLog.h>
#include <LogLine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class DataLogTest : public testing::Test {
protected:
    void SetUp() override {
        m_oldMask = ::umask(022);
        folder = DataFolderPath(temp.Path());
        file = folder + "/Data.txt";
    }
    void TearDown() override { ::umask(m_oldMask); }

    TempFolder temp;
    std::string folder;
    std::string file;

private:
    mode_t m_oldMask = 0;
};

const std::string Header = std::string(DataLogHeader) + "\r\n";

TEST_F(DataLogTest, NewFileInTheStandardLayoutStartsWithTheHeader) {
    ASSERT_TRUE(AppendDataLog(folder, "one,line", 0).Ok());
    EXPECT_EQ(ReadBytes(file), Header + "one,line\r\n");
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST_F(DataLogTest, NewFileInTheTemplateLayoutHasNoHeader) {
    ASSERT_TRUE(AppendDataLog(folder, "a;b;", 1).Ok());
    EXPECT_EQ(ReadBytes(file), "a;b;\r\n");
}

TEST_F(DataLogTest, LaterLinesAreAppendedWithoutAHeaderAndInOrder) {
    ASSERT_TRUE(AppendDataLog(folder, "a;b;", 1).Ok());
    ASSERT_TRUE(AppendDataLog(folder, "second", 0).Ok());
    ASSERT_TRUE(AppendDataLog(folder, "", 0).Ok());
    EXPECT_EQ(ReadBytes(file), "a;b;\r\nsecond\r\n\r\n");
}

struct ExistingCase {
    std::string before;
    std::string after;
};

void PrintTo(const ExistingCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.before);
}

class ExistingDataLog : public DataLogTest, public testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingDataLog, NewLineNeverRunsIntoTheLastOne) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteBytes(file, GetParam().before);
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(AppendDataLog(folder, "new", 0).Ok());
    EXPECT_EQ(ReadBytes(file), GetParam().after);
    EXPECT_EQ(ModeOf(folder), 0755u) << "an existing folder keeps its mode";
    EXPECT_EQ(ModeOf(file), 0644u) << "an existing file keeps its mode";
}

INSTANTIATE_TEST_SUITE_P(Endings, ExistingDataLog,
                         testing::Values(ExistingCase{"", "new\r\n"}, ExistingCase{"old", "old\r\nnew\r\n"},
                                         ExistingCase{"h\r\nold", "h\r\nold\r\nnew\r\n"},
                                         ExistingCase{"old\r\n", "old\r\nnew\r\n"},
                                         ExistingCase{"old\n", "old\nnew\r\n"}, ExistingCase{"old\r", "old\rnew\r\n"}));

TEST_F(DataLogTest, MissingDataPathIsReportedAndNothingIsCreated) {
    const std::string missing = DataFolderPath(temp.Path() + "/not-there");
    const WriteResult result = AppendDataLog(missing, "line", 0);
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.Error.find(missing), std::string::npos) << result.Error;
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/not-there"));
}

TEST_F(DataLogTest, DataFolderNameTakenByAFileIsReported) {
    WriteBytes(folder, "not a folder");
    const WriteResult result = AppendDataLog(folder, "line", 0);
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.Error.find("Data.txt"), std::string::npos) << result.Error;
    EXPECT_EQ(ReadBytes(folder), "not a folder");
}

// Runs `body` where permissions apply: as this user, or as "nobody" in a child when we are root.
std::string ErrorWithoutPermission(const std::function<WriteResult()>& body) {
    if (::geteuid() != 0)
        return body().Error;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::string error = body().Error;
        const ssize_t written = ::write(pipeFds[1], error.data(), error.size());
        ::_exit(written == static_cast<ssize_t>(error.size()) ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string error;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return error;
}

TEST_F(DataLogTest, UnwritableFolderIsReportedAndTheLogKeepsItsLines) {
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteBytes(file, Header + "kept\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    const std::string error = ErrorWithoutPermission([&] { return AppendDataLog(folder, "lost", 0); });
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(file), Header + "kept\r\n");

    // No log yet in a folder we may not write to: reported, nothing left behind.
    std::filesystem::remove(file);
    const std::string newFileError = ErrorWithoutPermission([&] { return AppendDataLog(folder, "lost", 0); });
    EXPECT_NE(newFileError.find(file), std::string::npos) << newFileError;
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
