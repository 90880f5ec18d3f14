#include "TempFolder.h"

#include <DataFolder.h>
#include <DataLog.h>
#include <LogLine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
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
    EXPECT_EQ(result.Error, "Cannot open folder \"" + folder + "\": Not a directory");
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
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    WriteBytes(file, Header + "kept\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Ours when the write runs as nobody: an unwritable folder of one's own, not another account's.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }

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

// ---- Several programs on one log ------------------------------------------------------

// A child process running `body`; its exit status is body's result.
pid_t Spawn(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    return child;
}

int ExitStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A line of a real log's length that says who wrote it and which it is.
std::string NumberedLine(int writer, int number) {
    std::string line = "writer " + std::to_string(writer) + " line " + std::to_string(number) + ",";
    line.resize(520, static_cast<char>('a' + writer));
    return line;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start != bytes.size())
        lines.push_back("<no line end>" + bytes.substr(start));
    return lines;
}

// Another counter's program that writes each line in two pieces while it holds the fcntl lock, as a
// program on a network file system may: an append that did not take the lock would land between them.
int AppendInPiecesUnderTheLock(const std::string& path, int writer, int lines) {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 5000; ++tries)
        if ((fd = ::open(path.c_str(), O_WRONLY | O_APPEND)) < 0)
            ::usleep(200); // the other writer creates the log, with its header
    if (fd < 0)
        return 4;
    for (int n = 0; n < lines; ++n) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLKW, &lock) != 0)
            return 5;
        const std::string line = NumberedLine(writer, n) + "\r\n";
        const std::size_t half = line.size() / 2;
        if (::write(fd, line.data(), half) != static_cast<ssize_t>(half))
            return 6;
        ::usleep(50);
        if (::write(fd, line.data() + half, line.size() - half) != static_cast<ssize_t>(line.size() - half))
            return 6;
        lock.l_type = F_UNLCK;
        ::fcntl(fd, F_SETLK, &lock);
    }
    ::close(fd);
    return 0;
}

// Two programs appending to one log that only the first creates: the header once and first, then every
// line of both, whole, each writer's lines in its own order. The second writes each line in two pieces
// under the lock, so the first's lines stay whole only because every append takes the lock too.
TEST_F(DataLogTest, TwoProcessesAppendingAtOnceGiveEveryLineWhole) {
    constexpr int Writers = 2;
    constexpr int LinesEach = 2000;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer)
        children.push_back(Spawn([&, writer] {
            ::close(go[1]);
            char start = 0;
            if (::read(go[0], &start, 1) != 1)
                return 2;
            if (writer == 1)
                return AppendInPiecesUnderTheLock(file, writer, LinesEach);
            for (int n = 0; n < LinesEach; ++n)
                if (!AppendDataLog(folder, NumberedLine(writer, n), 0).Ok())
                    return 3;
            return 0;
        }));
    ::close(go[0]);
    const std::string start(Writers, 'g');
    ASSERT_EQ(::write(go[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ::close(go[1]);
    for (pid_t child : children)
        EXPECT_EQ(ExitStatus(child), 0) << "a writer failed an append";

    const std::vector<std::string> lines = SplitLines(ReadBytes(file));
    ASSERT_EQ(lines.size(), 1u + Writers * LinesEach);
    EXPECT_EQ(lines[0], std::string(DataLogHeader));
    std::map<int, int> next;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string writerWord, lineWord;
        int writer = -1, number = -1;
        words >> writerWord >> writer >> lineWord >> number;
        ASSERT_TRUE(writer >= 0 && writer < Writers && number == next[writer]) << "line " << i << ": " << lines[i];
        ASSERT_EQ(lines[i], NumberedLine(writer, number)) << "line " << i << " is torn";
        ++next[writer];
    }
}

// Holds an fcntl lock on the whole file in a child until told to let go.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        if (::pipe(m_toChild) != 0 || ::pipe(m_fromChild) != 0)
            return;
        m_child = Spawn([&] {
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0)
                return 2;
            char signal = 'l';
            if (::write(m_fromChild[1], &signal, 1) != 1 || ::read(m_toChild[0], &signal, 1) != 1)
                return 3;
            ::close(fd); // gives the lock back
            return ::write(m_fromChild[1], &signal, 1) == 1 ? 0 : 4;
        });
        char locked = 0;
        m_holding = ::read(m_fromChild[0], &locked, 1) == 1;
    }
    ~LockHolder() {
        Release();
        if (m_child > 0)
            ExitStatus(m_child);
        for (int fd : {m_toChild[0], m_toChild[1], m_fromChild[0], m_fromChild[1]})
            ::close(fd);
    }

    bool Holding() const { return m_holding; }

    // Returns once the child has closed its descriptor.
    void Release() {
        if (!m_holding)
            return;
        char signal = 'u';
        m_holding = false;
        if (::write(m_toChild[1], &signal, 1) == 1) [[maybe_unused]]
            const ssize_t done = ::read(m_fromChild[0], &signal, 1);
    }

private:
    int m_toChild[2] = {-1, -1};
    int m_fromChild[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_holding = false;
};

TEST_F(DataLogTest, AHolderThatKeepsTheLockGetsTheMessageAndNoHalfLine) {
    ASSERT_TRUE(AppendDataLog(folder, "first", 0).Ok());
    const std::string before = ReadBytes(file);
    LockHolder holder(file);
    ASSERT_TRUE(holder.Holding());

    // The waits are counted, not slept: each pause returns at once.
    DataLogLocking locking;
    locking.Wait = std::chrono::milliseconds(400);
    std::chrono::milliseconds paused{0};
    locking.Pause = [&](std::chrono::milliseconds span) { paused += span; };
    const WriteResult refused = AppendDataLog(folder, "blocked", 0, locking);
    EXPECT_EQ(refused.Error,
              "Cannot lock file \"" + file + "\": another program has held it for 400 ms; this line was not written");
    EXPECT_EQ(paused, locking.Wait) << "the whole wait, and no more";
    EXPECT_EQ(ReadBytes(file), before);

    // A holder that lets go during the wait: the line goes in whole.
    int pauses = 0;
    locking.Pause = [&](std::chrono::milliseconds) {
        if (++pauses == 3)
            holder.Release();
    };
    const WriteResult written = AppendDataLog(folder, "after the wait", 0, locking);
    EXPECT_TRUE(written.Ok()) << written.Error;
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(ReadBytes(file), before + "after the wait\r\n");
}

// What may stand at the log's name besides the log: never written through, always refused.
struct PlantedCase {
    const char* name;
    std::function<void(const std::string& file, const std::string& target)> plant;
    const char* reason;
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedDataLog : public DataLogTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedDataLog, IsRefusedAndNothingIsWrittenThroughIt) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string target = temp.Path() + "/elsewhere.txt";
    GetParam().plant(file, target);
    const std::string targetBefore = ReadBytes(target);
    const bool targetExisted = std::filesystem::exists(target);

    const WriteResult result = AppendDataLog(folder, "secret line", 0);
    EXPECT_EQ(result.Error, "Cannot open file \"" + file + "\": " + GetParam().reason);
    EXPECT_EQ(std::filesystem::exists(target), targetExisted);
    EXPECT_EQ(ReadBytes(target), targetBefore);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Data.txt"}) << "nothing left beside it";
}

const char* const ThroughLink = "it is a symbolic link, and the data log is never written through one";

INSTANTIATE_TEST_SUITE_P(AtTheLogsName, PlantedDataLog,
                         testing::Values(PlantedCase{"link to a file",
                                                     [](const std::string& file, const std::string& target) {
                                                         WriteBytes(target, "someone else's file\n");
                                                         std::filesystem::create_symlink(target, file);
                                                     },
                                                     ThroughLink},
                                         PlantedCase{"link to nothing yet",
                                                     [](const std::string& file, const std::string& target) {
                                                         std::filesystem::create_symlink(target, file);
                                                     },
                                                     ThroughLink},
                                         PlantedCase{"named pipe",
                                                     [](const std::string& file, const std::string&) {
                                                         ::mkfifo(file.c_str(), 0600);
                                                     },
                                                     "it is not a regular file"}),
                         [](const testing::TestParamInfo<PlantedCase>& param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
