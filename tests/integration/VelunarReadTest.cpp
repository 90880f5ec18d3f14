// velunar-read against the private smart-card stack: each exit status from the real command.
#include <CardImage.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <winscard.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs velunar-read with `args`; `whileRunning` runs in this process meanwhile (inserting a card, say).
Outcome RunRead(const std::vector<std::string>& args, const std::function<void()>& whileRunning = {}) {
    // Named for this process: another run of the tests on the machine must not share them.
    const std::string stem = ::testing::TempDir() + "velunar-read-" + std::to_string(::getpid());
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(VELUNAR_READ_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VELUNAR_READ_PATH, argv.data());
        ::_exit(127);
    }
    if (whileRunning)
        whileRunning();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

QJsonObject ExpectedDemoCard() {
    QFile file(QStringLiteral(VELUNAR_DEMO_CARD_JSON));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject d = QJsonDocument::fromJson(file.readAll()).object();
    // The two values that depend on the day, worked out here: born 1989-08-15, expiring 2032-08-14.
    const QDate today = QDate::currentDate();
    d.insert(QStringLiteral("ageYears"), today.year() - 1989 - (today < QDate(today.year(), 8, 15) ? 1 : 0));
    d.insert(QStringLiteral("expired"), today >= QDate(2032, 8, 14));
    return d;
}

// The photograph area as the card holds it: the portrait padded with zero bytes to 5118.
QString DemoPhotoAreaBase64() {
    std::vector<std::uint8_t> area = DemoPhotoJpeg();
    area.resize(CardMap::PhotoLength, 0);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(area.data()), static_cast<qsizetype>(area.size())).toBase64());
}

// Waits until the service itself sees the first reader empty, so the next card is not mistaken for the last.
bool WaitReaderEmpty(std::chrono::milliseconds timeout = 5s) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = "Virtual PCD 00 00";
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool empty = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!empty && std::chrono::steady_clock::now() < deadline) {
        if (SCardGetStatusChange(context, 500, &state, 1) == SCARD_S_SUCCESS) {
            empty = (state.dwEventState & SCARD_STATE_EMPTY) != 0;
            state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        }
    }
    SCardReleaseContext(context);
    return empty;
}

class VelunarReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PcscdProcess::WhyNotPrivate().empty())
            GTEST_SKIP() << PcscdProcess::WhyNotPrivate();
    }
    PcscdProcess pcscd;
};

TEST_F(VelunarReadTest, ReadsTheCardAndPrintsItsData) {
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    // The card goes in once the command runs: the service notices it only at vpcd's next poll, so the
    // command sees an empty reader first and waits.
    const Outcome plain = RunRead({"--wait", "10"}, [&] { ASSERT_TRUE(card.Insert()); });
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(plain.out)).object(), ExpectedDemoCard()) << plain.out;

    const Outcome withPhoto = RunRead({"--photo", "--wait", "5"});
    ASSERT_EQ(withPhoto.status, 0) << withPhoto.err;
    QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(withPhoto.out)).object();
    EXPECT_EQ(d.take(QStringLiteral("photo")).toString(), DemoPhotoAreaBase64());
    EXPECT_EQ(d, ExpectedDemoCard());
}

// An older card (ATR 3B 67) answers only the other GET RESPONSE, chosen from its ATR.
TEST_F(VelunarReadTest, ReadsAnOlderCard) {
    pcscd.Start();
    VirtualCard card(CardKind::ThaiOlder, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    const Outcome read = RunRead({"--photo", "--wait", "10"});
    ASSERT_EQ(read.status, 0) << read.err;
    QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(read.out)).object();
    EXPECT_EQ(d.take(QStringLiteral("photo")).toString(), DemoPhotoAreaBase64());
    EXPECT_EQ(d, ExpectedDemoCard());
}

TEST_F(VelunarReadTest, ReadsOnlyTheNamedReader) {
    pcscd.Start();
    VirtualCard second(CardKind::ThaiDirect, BuildCardImage(DemoPerson()), VpcdFirstPort + 1);
    ASSERT_TRUE(second.Insert());
    const Outcome any = RunRead({"--wait", "5"});
    EXPECT_EQ(any.status, 0) << any.err << " (a card in the second reader is found)";
    const Outcome named = RunRead({"--reader", "Virtual PCD 00 01", "--wait", "5"});
    EXPECT_EQ(named.status, 0) << named.err;
    const Outcome other = RunRead({"--reader", "Virtual PCD 00 00", "--wait", "1"});
    EXPECT_EQ(other.status, 3) << other.err;
    EXPECT_NE(other.err.find("no card within 1 s"), std::string::npos) << other.err;
    EXPECT_TRUE(other.out.empty());
}

TEST_F(VelunarReadTest, NoServiceOrNoReaderIsTwo) {
    const Outcome noService = RunRead({"--wait", "1"});
    EXPECT_EQ(noService.status, 2) << noService.err;
    EXPECT_NE(noService.err.find("no smart-card service"), std::string::npos) << noService.err;

    pcscd.Restart(PcscdProcess::Readers::None);
    const Outcome noReader = RunRead({"--wait", "1"});
    EXPECT_EQ(noReader.status, 2) << noReader.err;
    EXPECT_NE(noReader.err.find("no card reader"), std::string::npos) << noReader.err;

    pcscd.Restart(PcscdProcess::Readers::Vpcd);
    const Outcome unknown = RunRead({"--reader", "Nowhere 00 00", "--wait", "1"});
    EXPECT_EQ(unknown.status, 2) << unknown.err;
    EXPECT_TRUE(unknown.out.empty());
}

TEST_F(VelunarReadTest, NoCardInTimeIsThree) {
    pcscd.Start();
    const Outcome outcome = RunRead({"--wait", "0.5"});
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
}

TEST_F(VelunarReadTest, AFailedReadIsFourWithTheReason) {
    pcscd.Start();
    struct Case {
        CardKind kind;
        int pullAtApdu;
        const char* reason;
    };
    const Case cases[] = {
        {CardKind::Visa, 0, "is not a Thai national ID card"},
        {CardKind::Mute, 0, "cannot connect to the card"},
        {CardKind::ThaiT0, 6, "the card was taken out during the read"},
        {CardKind::ThaiT0, 30, "the card was taken out during the read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CardKindName(c.kind) + std::string(" pulled at ") + std::to_string(c.pullAtApdu));
        VirtualCard card(c.kind, BuildCardImage(DemoPerson()));
        ASSERT_TRUE(card.Insert());
        if (c.pullAtApdu > 0)
            card.PullAtApdu(c.pullAtApdu);
        const Outcome outcome = RunRead({"--wait", "5", "--photo"});
        EXPECT_EQ(outcome.status, 4) << outcome.err;
        std::string apdus;
        for (const std::string& apdu : card.ApduLog())
            apdus += apdu + " ";
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err << apdus;
        EXPECT_TRUE(outcome.out.empty()) << "no data of a failed read";
        card.Remove();
        ASSERT_TRUE(WaitReaderEmpty());
    }
}

TEST(VelunarReadArguments, BadArgumentsAreOne) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--wait"}, {"--wait", "soon"}, {"--wait", "-1"}, {"--colour"}}) {
        const Outcome outcome = RunRead(args);
        EXPECT_EQ(outcome.status, 1) << args.front();
        EXPECT_NE(outcome.err.find("usage:"), std::string::npos);
    }
}

} // namespace
