// The read session on the real smart-card stack (pcscd, vpcd, our virtual card): what its listeners
// hear, and in which order, when cards come and go at every moment of a read, when readers go, when
// the pinned reader changes, when the link asks or is used during a read, and when another program holds,
// resets or locks what the read needs.
#include <EventLoopWait.h>
#include <LockHolder.h>

#include <CardImage.h>
#include <PcscdProcess.h>
#include <VirtualCard.h>

#include <CardRead.h>
#include <DataFolder.h>
#include <DataLog.h>
#include <PCSC.h>
#include <ReadSession.h>
#include <RecordWriter.h>
#include <SessionLink.h>
#include <WebLinkServer.h>

#include <HexText.h>
#include <LinkClient.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string Reader0 = "Virtual PCD 00 00";
const std::string Reader1 = "Virtual PCD 00 01";
const std::string DemoCid = "1103700123458";
const std::string SelectThai = "00A4040008A000000054480001";
// The T=0 card's commands: identification is one SELECT; the data 7 reads, each with its GET RESPONSE;
// then the photograph's 21 chunks, each the same.
constexpr int IdentifyApdus = 1, DataApdus = 14;

const char* PurposeName(ReadPurpose purpose) {
    switch (purpose) {
    case ReadPurpose::Insertion:
        return "insertion";
    case ReadPurpose::Button:
        return "button";
    case ReadPurpose::Link:
        return "link";
    }
    return "?";
}

const char* FailureName(ReadFailure failure) {
    switch (failure) {
    case ReadFailure::NoCard:
        return "no-card";
    case ReadFailure::Connect:
        return "connect";
    case ReadFailure::InUse:
        return "in-use";
    case ReadFailure::Reset:
        return "reset";
    case ReadFailure::NotIdCard:
        return "not-id-card";
    case ReadFailure::Exchange:
        return "exchange";
    case ReadFailure::Data:
        return "data";
    case ReadFailure::Photo:
        return "photo";
    }
    return "?";
}

// Everything the session says, one line per signal, in the order said.
struct Heard {
    std::vector<std::string> lines;
    std::vector<std::string> logs;

    void Attach(ReadSession& s) {
        const auto read = [](const ReadDescription& r) { return r.Reader + " " + PurposeName(r.Purpose); };
        QObject::connect(&s, &ReadSession::cardInserted,
                         [this](const std::string& r, const std::vector<std::uint8_t>&) { Add("inserted " + r); });
        QObject::connect(&s, &ReadSession::cardRemoved, [this](const std::string& r) { Add("removed " + r); });
        QObject::connect(&s, &ReadSession::readStarted,
                         [this, read](const ReadDescription& r) { Add("started " + read(r)); });
        QObject::connect(&s, &ReadSession::cardIdentified, [this, read](const ReadDescription& r) {
            Add("identified " + read(r) + " " + std::to_string(r.CardType));
        });
        QObject::connect(&s, &ReadSession::dataRead,
                         [this, read](const ReadDescription& r, const ThaiNationalID& record) {
                             Add("data " + read(r) + " " + record.CID);
                         });
        QObject::connect(&s, &ReadSession::photoRead,
                         [this, read](const ReadDescription& r, const std::vector<std::uint8_t>& jpeg) {
                             Add("photo " + read(r) + " " + std::to_string(jpeg.size()));
                         });
        QObject::connect(&s, &ReadSession::readFailed,
                         [this, read](const ReadDescription& r, ReadFailure failure, const std::string& text) {
                             Add("failed " + read(r) + " " + FailureName(failure) + ": " + text);
                         });
        QObject::connect(&s, &ReadSession::readEnded, [this, read](const ReadDescription& r, ReadState state) {
            Add("ended " + read(r) + " " + ReadStateName(state));
        });
        QObject::connect(&s, &ReadSession::logLine, [this](const std::string& line) { logs.push_back(line); });
    }
    void Add(const std::string& line) { lines.push_back(line); }
    void Clear() {
        lines.clear();
        logs.clear();
    }
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    int Count(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::string All() const {
        std::string text;
        for (const auto& l : lines)
            text += "\n  " + l;
        for (const auto& l : logs)
            text += "\n  log: " + l;
        return text;
    }
};

class ReadSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the private namespace the test fails rather than skips: a skip would count as passed.
        ASSERT_EQ(PcscdProcess::WhyNotPrivate(), "");
        pcscd.Start();
    }

    void TearDown() override { session.reset(); }

    void StartSession(ReadSettings settings, const std::string& pin = {}) {
        session = std::make_unique<ReadSession>(std::make_unique<TPCSC>());
        ASSERT_TRUE(session->ServiceAvailable());
        session->SetSettings(settings);
        session->SetPinnedReader(pin);
        heard.Attach(*session);
        session->Start();
    }

    bool WaitHeard(const std::string& line, std::chrono::milliseconds timeout = 8s) {
        return WaitUntil([&] { return heard.Has(line); }, timeout);
    }
    bool WaitState(ReadState state, std::chrono::milliseconds timeout = 8s) {
        return WaitUntil([&] { return session->Reading() && session->CurrentState() == state; }, timeout);
    }

    // The session's asynchronous card calls, waited for here; nullopt when no answer came.
    std::optional<ApduExchange> Send(const std::string& hex) {
        std::optional<ApduExchange> answer;
        session->Transmit(HexToBytes(hex), [&](const ApduExchange& a) { answer = a; });
        WaitUntil([&] { return answer.has_value(); });
        return answer;
    }
    std::optional<long> Disconnect(const std::string& reader, unsigned long disposition) {
        std::optional<long> result;
        session->Disconnect(reader, disposition, [&](long rc) { result = rc; });
        WaitUntil([&] { return result.has_value(); });
        return result;
    }
    std::optional<long> Connect(const std::string& reader) {
        std::optional<long> result;
        session->Connect(reader, [&](long rc) { result = rc; });
        WaitUntil([&] { return result.has_value(); });
        return result;
    }

    PcscdProcess pcscd;
    std::unique_ptr<ReadSession> session;
    Heard heard;
    const std::vector<std::uint8_t> image = BuildCardImage(DemoPerson());
};

// The service itself sees the card (vpcd polls every 0.4 s), before any manager of ours runs.
bool ServiceSeesCard(SCARDCONTEXT context, const std::string& reader) {
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (int i = 0; i < 60; ++i) {
        if (SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS &&
            (state.dwEventState & SCARD_STATE_PRESENT) != 0)
            return true;
        usleep(50000);
    }
    return false;
}

// Releases a card's held answer when the test is done with it or, at the latest, after `limit`: code that
// waited for the card on the session's thread would otherwise hang the run instead of failing it.
class ReleaseLater {
public:
    ReleaseLater(VirtualCard& card, std::chrono::milliseconds limit)
        : m_thread([this, &card, limit] {
              std::unique_lock lock(m_mutex);
              m_changed.wait_for(lock, limit, [this] { return m_done; });
              card.ReleaseAnswer();
          }) {}
    ~ReleaseLater() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread; // last: it uses the members above
};

} // namespace

TEST_F(ReadSessionTest, ACardIsHeardInOneOrderFromInsertionToRemoval) {
    StartSession(ReadSettings{0, 0, true});
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done")) << heard.All();
    card.Remove();
    ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    const std::vector<std::string> expected = {
        "inserted " + Reader0,
        "started " + Reader0 + " insertion",
        "identified " + Reader0 + " insertion 0",
        "data " + Reader0 + " insertion " + DemoCid,
        "photo " + Reader0 + " insertion 5118",
        "ended " + Reader0 + " insertion done",
        "removed " + Reader0,
    };
    EXPECT_EQ(heard.lines, expected) << heard.All();
}

// A card pulled out at any moment of its read is cancelled: no failure, no photograph, no smart-card
// error in the log, only the end of the read and the removal.
TEST_F(ReadSessionTest, ACardPulledOutAtAnyMomentCancelsItsReadSilently) {
    struct Case {
        const char* moment;
        int pullAtApdu;  // 0: taken out when the read reaches `state`
        ReadState state; // for pullAtApdu == 0
        int readDelay, photoDelay;
        bool dataHeard;
    };
    // The T=0 card: identification is one SELECT; the data 7 reads with their GET RESPONSE; then 21 chunks.
    const Case cases[] = {
        {"identifying", 1, ReadState::Identifying, 0, 0, false},
        {"reading data", 6, ReadState::ReadingData, 0, 0, false},
        {"reading the photograph", 25, ReadState::ReadingPhoto, 0, 0, true},
        {"waiting", 0, ReadState::Waiting, 800, 0, false},
        {"waiting for the photograph", 0, ReadState::WaitingForPhoto, 0, 800, true},
    };
    StartSession(ReadSettings{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        heard.Clear();
        session->SetSettings(ReadSettings{c.readDelay, c.photoDelay, true});
        VirtualCard card(CardKind::ThaiT0, image);
        if (c.pullAtApdu > 0)
            card.PullAtApdu(c.pullAtApdu);
        ASSERT_TRUE(card.Insert());
        if (c.pullAtApdu == 0) {
            ASSERT_TRUE(WaitState(c.state)) << heard.All();
            card.Remove();
        }
        ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
        // Long enough for a failure held back for the removal to have come out.
        RunFor(std::chrono::milliseconds(CardRead::RemovalCheckMs + 500));
        EXPECT_EQ(heard.Count("failed"), 0) << heard.All();
        EXPECT_EQ(heard.Count("photo"), 0) << heard.All();
        EXPECT_EQ(heard.Count("data"), c.dataHeard ? 1 : 0) << heard.All();
        EXPECT_EQ(heard.Count("ended " + Reader0 + " insertion cancelled"), 1) << heard.All();
        EXPECT_EQ(heard.lines.back(), "removed " + Reader0) << heard.All();
        for (const std::string& line : heard.logs)
            EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    }
}

TEST_F(ReadSessionTest, ACardPutBackDuringTheWaitIsReadOnceAsANewCard) {
    StartSession(ReadSettings{1000, 0, true});
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitState(ReadState::Waiting)) << heard.All();
    card.Remove();
    ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done")) << heard.All();
    RunFor(1500ms);
    EXPECT_EQ(heard.Count("inserted"), 2) << heard.All();
    EXPECT_EQ(heard.Count("data"), 1) << heard.All();
    EXPECT_EQ(heard.Count("photo"), 1) << heard.All();
    EXPECT_EQ(heard.Count("failed"), 0) << heard.All();
    EXPECT_EQ(heard.Count("ended " + Reader0 + " insertion cancelled"), 1) << heard.All();
}

// The reader going (here with the whole service) takes its card along: the read is cancelled, the
// card is heard removed, and the link keeps nothing of it for clients to come.
TEST_F(ReadSessionTest, AReaderThatGoesTakesItsCardAndItsDataAlong) {
    StartSession(ReadSettings{0, 5000, true});
    WebLinkServer link;
    ASSERT_TRUE(link.Listen(0)) << link.ErrorText().toStdString();
    FeedLink(*session, link);
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitState(ReadState::WaitingForPhoto)) << heard.All();
    ASSERT_TRUE(link.HoldsCardData());
    pcscd.Stop();
    ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    EXPECT_TRUE(heard.Has("ended " + Reader0 + " insertion cancelled")) << heard.All();
    EXPECT_EQ(heard.Count("failed"), 0) << heard.All();
    EXPECT_FALSE(link.HoldsCardData());
    EXPECT_FALSE(session->HoldsCard(Reader0));
}

// Only the pinned reader's cards are heard at all; moving the pin hands the cards over.
TEST_F(ReadSessionTest, ThePinnedReaderDecidesWhoseCardsAreHeardAndMovingItHandsThemOver) {
    VirtualCard card0(CardKind::ThaiT0, image, VpcdFirstPort);
    VirtualCard card1(CardKind::ThaiT0, image, VpcdFirstPort + 1);
    ASSERT_TRUE(card0.Insert());
    ASSERT_TRUE(card1.Insert());
    StartSession(ReadSettings{0, 0, false}, Reader0);
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done")) << heard.All();
    RunFor(1000ms); // the other reader's card has long been seen by now
    for (const std::string& line : heard.lines)
        EXPECT_EQ(line.find(Reader1), std::string::npos) << line;
    EXPECT_EQ(session->NewestCard(), Reader0);

    heard.Clear();
    session->SetPinnedReader(Reader1);
    ASSERT_TRUE(WaitHeard("ended " + Reader1 + " insertion done")) << heard.All();
    const std::vector<std::string> handedOver(heard.lines.begin(), heard.lines.begin() + 2);
    EXPECT_EQ(handedOver, (std::vector<std::string>{"removed " + Reader0, "inserted " + Reader1})) << heard.All();
    EXPECT_EQ(session->NewestCard(), Reader1);
    EXPECT_EQ(card0.ApduCount(), 1 + 14) << "the card in the reader left out is not read again";
}

// A page's read is served beside the clerk's and never instead of them: it does not take the insertion's
// read, it is answered from the card's read under way or last read (no second pass over the card), and a
// card that has not been read since it went in (Manual mode) is read for the link alone: no step lines in
// the clerk's log, the connection left as it was, and the clerk's press made after it, never lost.
TEST_F(ReadSessionTest, ALinkReadIsServedBesideTheClerksReads) {
    StartSession(ReadSettings{600, 0, true});
    session->ReadForLink();
    ASSERT_TRUE(WaitHeard("failed  link no-card: no card in the reader")) << heard.All();

    // Automatic mode: asked while the insertion's read waits, then again and again after it ended.
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitState(ReadState::Waiting)) << heard.All();
    session->ReadForLink();
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done")) << heard.All();
    EXPECT_FALSE(heard.Has("started " + Reader0 + " link")) << "the insertion's read answers the link";
    const int apdusOfOneRead = card.ApduCount();
    for (int i = 0; i < 3; ++i)
        session->ReadForLink();
    ASSERT_TRUE(WaitHeard("photo " + Reader0 + " link 5118")) << heard.All();
    RunFor(300ms);
    EXPECT_EQ(heard.Count("data " + Reader0 + " link " + DemoCid), 1) << "requests while one waits are one";
    EXPECT_EQ(card.ApduCount(), apdusOfOneRead) << "answered from the insertion's read";
    EXPECT_EQ(heard.Count("data " + Reader0 + " insertion"), 1) << heard.All();

    // Asked once the insertion's data is out, while its photograph is still to come: that read cannot
    // answer, so the link hears it again when it ends.
    card.Remove();
    ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    session->SetSettings(ReadSettings{0, 600, true});
    heard.Clear();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitState(ReadState::WaitingForPhoto)) << heard.All();
    session->ReadForLink();
    ASSERT_TRUE(WaitHeard("photo " + Reader0 + " link 5118")) << heard.All();
    EXPECT_EQ(heard.Count("data " + Reader0 + " link " + DemoCid), 1) << heard.All();
    EXPECT_EQ(heard.Count("data " + Reader0 + " insertion"), 1) << heard.All();
    session->SetSettings(ReadSettings{600, 0, true});

    // Manual mode: a card not read since it went in is read for the link; the clerk's press during that
    // read is made right after it.
    card.Remove();
    ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    session->SetAutomatic(false);
    heard.Clear();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("inserted " + Reader0)) << heard.All();
    session->ReadForLink();
    ASSERT_TRUE(WaitState(ReadState::Waiting)) << heard.All();
    EXPECT_FALSE(session->ClerkReading());
    EXPECT_TRUE(session->ReadNewest(ReadPurpose::Button)) << "the press waits for the link's read";
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    const std::vector<std::string> expected = {
        "inserted " + Reader0,
        "started " + Reader0 + " link",
        "identified " + Reader0 + " link 0",
        "data " + Reader0 + " link " + DemoCid,
        "photo " + Reader0 + " link 5118",
        "ended " + Reader0 + " link done",
        "started " + Reader0 + " button",
        "identified " + Reader0 + " button 0",
        "data " + Reader0 + " button " + DemoCid,
        "photo " + Reader0 + " button 5118",
        "ended " + Reader0 + " button done",
    };
    EXPECT_EQ(heard.lines, expected) << heard.All();
    const std::vector<std::string> clerksSteps = {"Step 1 Card Connected.", "Step 2 Read card information.",
                                                  "Step 3 Read the picture."};
    EXPECT_EQ(heard.logs, clerksSteps) << "the link's read says nothing in the clerk's log";
}

// After a page's read in Manual mode the card is as it was: the clerk's press reads it.
TEST_F(ReadSessionTest, APressAfterALinksReadReadsTheCard) {
    StartSession(ReadSettings{0, 0, false});
    session->SetAutomatic(false);
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("inserted " + Reader0)) << heard.All();
    session->ReadForLink();
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " link done")) << heard.All();
    EXPECT_TRUE(WaitUntil([&] { return !session->HoldsConnection(Reader0); }, 2s)) << "the link's read let the card go";
    const int apdus = card.ApduCount();
    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    EXPECT_GT(card.ApduCount(), apdus) << "the press went to the card";
    EXPECT_TRUE(heard.Has("data " + Reader0 + " button " + DemoCid)) << heard.All();
}

// Letting the card go (the clerk's Disconnect in Manual mode) is not a new card: the reader's state flips
// back to "available", and nobody hears an insertion; the read button reads the same card again.
TEST_F(ReadSessionTest, LettingTheCardGoIsNotANewCard) {
    StartSession(ReadSettings{0, 0, false});
    session->SetAutomatic(false);
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("inserted " + Reader0)) << heard.All();
    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    // The monitor sees the card in use by our connection within this; its end makes the card "available" again.
    RunFor(1000ms);
    EXPECT_TRUE(session->HoldsConnection(Reader0));
    ASSERT_EQ(Disconnect(Reader0, SCARD_UNPOWER_CARD), SCARD_S_SUCCESS);
    EXPECT_FALSE(session->HoldsConnection(Reader0));
    RunFor(1500ms); // the monitor sees the reader's state change within this
    EXPECT_EQ(heard.Count("inserted"), 1) << heard.All();
    EXPECT_EQ(heard.Count("removed"), 0) << heard.All();
    EXPECT_TRUE(session->HoldsCard(Reader0));
    heard.Clear();
    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    EXPECT_TRUE(heard.Has("data " + Reader0 + " button " + DemoCid)) << heard.All();
}

// Another program holding the card for itself: the read fails saying so, not as a card of another kind.
TEST_F(ReadSessionTest, ACardHeldExclusivelyByAnotherProgramIsReportedAsInUse) {
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    ASSERT_TRUE(ServiceSeesCard(context, Reader0));
    SCARDHANDLE other = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context, Reader0.c_str(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                           &other, &protocol),
              SCARD_S_SUCCESS);
    StartSession(ReadSettings{0, 0, true});
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion failed")) << heard.All();
    EXPECT_TRUE(
        heard.Has("failed " + Reader0 + " insertion in-use: the card in " + Reader0 + " is in use by another program"))
        << heard.All();
    EXPECT_EQ(heard.Count("identified"), 0) << heard.All();
    SCardDisconnect(other, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
}

// Another program resetting the card between two steps: the selected application is gone, so the
// read fails with a message of its own, and the next read of the card works.
TEST_F(ReadSessionTest, ACardResetByAnotherProgramBetweenStepsFailsCleanly) {
    StartSession(ReadSettings{800, 0, false});
    session->SetAutomatic(true);
    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitState(ReadState::Waiting)) << heard.All();
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE other = 0;
    DWORD protocol = 0;
    ASSERT_EQ(SCardConnect(context, Reader0.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other,
                           &protocol),
              SCARD_S_SUCCESS);
    ASSERT_EQ(
        SCardReconnect(other, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &protocol),
        SCARD_S_SUCCESS);
    SCardDisconnect(other, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion failed")) << heard.All();
    EXPECT_TRUE(heard.Has("failed " + Reader0 + " insertion reset: the card in " + Reader0 +
                          " was reset by another program during the read"))
        << heard.All();
    EXPECT_EQ(heard.Count("data"), 0) << heard.All();

    heard.Clear();
    session->SetReadDelay(0);
    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    EXPECT_TRUE(heard.Has("data " + Reader0 + " button " + DemoCid)) << heard.All();
}

// Another counter holds the shared log's lock for 2 s while two cards are read with no waits: both
// reads run to their end while the lock is held (nothing waits inside a read), and both lines are
// written, in the order read, once the lock is let go.
TEST_F(ReadSessionTest, ALockHeldOnTheLogHoldsUpNoRead) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const std::string folder = DataFolderPath(data.path().toStdString());
    std::filesystem::create_directories(folder);
    const std::string log = DataLogPath(folder);

    TimedLockHolder holder(log, std::chrono::seconds(2));
    ASSERT_TRUE(holder.Holding());

    RecordWriter writer;
    StartSession(ReadSettings{0, 0, true});
    std::vector<std::string> written;
    QObject::connect(session.get(), &ReadSession::dataRead,
                     [&](const ReadDescription& r, const ThaiNationalID& record) {
                         written.push_back(r.Reader + " " + record.CID);
                         writer.AppendLog(folder, written.back(), 1);
                     });
    QObject::connect(session.get(), &ReadSession::photoRead,
                     [&](const ReadDescription&, const std::vector<std::uint8_t>& jpeg) {
                         writer.SavePhoto(data.path().toStdString(), DemoCid, jpeg);
                     });
    VirtualCard card0(CardKind::ThaiT0, image, VpcdFirstPort);
    VirtualCard card1(CardKind::ThaiT0, image, VpcdFirstPort + 1);
    ASSERT_TRUE(card0.Insert());
    ASSERT_TRUE(card1.Insert());
    ASSERT_TRUE(WaitUntil([&] { return heard.Count("ended") == 2; }, 10s)) << heard.All();
    EXPECT_TRUE(holder.StillHolding()) << "both reads ended while the lock was held";
    EXPECT_EQ(heard.Count("ended " + Reader0 + " insertion done") + heard.Count("ended " + Reader1 + " insertion done"),
              2)
        << heard.All();
    EXPECT_FALSE(writer.Idle()) << "the lines wait for the lock";

    ASSERT_TRUE(WaitUntil([&] { return writer.Idle(); }, 8s));
    holder.Wait();
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(text.str(), written[0] + "\r\n" + written[1] + "\r\n");
    EXPECT_TRUE(std::filesystem::exists(SavedPhotoPath(data.path().toStdString(), DemoCid)));
}

// With a card that answers like a real reader (20 ms a command), the session's thread keeps turning while
// each step's commands run: a timer on it ticks in every state in which the card is being talked to.
TEST_F(ReadSessionTest, TheSessionsThreadKeepsTurningWhileASlowCardIsRead) {
    StartSession(ReadSettings{0, 0, true});
    std::map<ReadState, int> ticks;
    int ticksDuringRead = 0;
    bool reading = false;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!reading)
            return;
        ++ticksDuringRead;
        ++ticks[session->CurrentState()];
    });
    QObject::connect(session.get(), &ReadSession::readStarted, [&] { reading = true; });
    QObject::connect(session.get(), &ReadSession::readEnded, [&] { reading = false; });
    timer.start(1);

    VirtualCard card(CardKind::ThaiT0, image);
    card.SetAnswerDelay(20ms);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done", 15s)) << heard.All();
    EXPECT_TRUE(heard.Has("photo " + Reader0 + " insertion 5118")) << heard.All();
    EXPECT_EQ(card.ApduCount(), IdentifyApdus + DataApdus + 42);
    for (const ReadState state : {ReadState::Identifying, ReadState::ReadingData, ReadState::ReadingPhoto})
        EXPECT_GT(ticks[state], 0) << "no tick while " << ReadStateName(state) << " (" << ticksDuringRead
                                   << " ticks during the read)";
}

// The link stays live while a slow card (20 ms a command) is read: with one of the read's commands surely in
// flight (its answer held back), at each step a served client's ping is answered and a denied origin is closed
// with 4003, both before the read goes on and ends.
TEST_F(ReadSessionTest, TheLinkAnswersPingsAndRefusesOriginsWhileACardIsRead) {
    const std::pair<int, ReadState> moments[] = {
        {IdentifyApdus, ReadState::Identifying},
        {IdentifyApdus + 5, ReadState::ReadingData},
        {IdentifyApdus + DataApdus + 10, ReadState::ReadingPhoto},
    };
    const QString allowed = QStringLiteral("http://allowed.example");
    const QString denied = QStringLiteral("http://denied.example");
    StartSession(ReadSettings{0, 0, true});
    WebLinkServer link;
    link.SetOrigins({allowed.toStdString()}, {denied.toStdString()});
    ASSERT_TRUE(link.Listen(0)) << link.ErrorText().toStdString();
    FeedLink(*session, link);
    LinkClient served(allowed);
    ASSERT_TRUE(served.OpenAndWait(link.Port()));
    ASSERT_TRUE(served.WaitForType(QStringLiteral("hello")));
    const auto during = [&] {
        return std::string(session->Reading() ? ReadStateName(session->CurrentState()) : "no read");
    };
    served.OnPong = [&] { heard.Add("pong, " + during()); };

    for (const auto& [heldApdu, state] : moments) {
        SCOPED_TRACE(ReadStateName(state));
        heard.Clear();
        VirtualCard card(CardKind::ThaiT0, image);
        card.SetAnswerDelay(20ms);
        card.HoldAnswerAtApdu(heldApdu);
        const ReleaseLater release(card, 30s);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return card.ApduCount() >= heldApdu; }, 8s)) << heard.All();
        EXPECT_EQ(during(), ReadStateName(state)) << heard.All();

        const int pongs = served.pongs;
        served.Ping();
        ASSERT_TRUE(WaitUntil([&] { return served.pongs > pongs; }, 15s)) << heard.All();
        LinkClient refused(denied);
        refused.OnClosed = [&] { heard.Add("closed " + std::to_string(refused.closeCode) + ", " + during()); };
        refused.Open(link.Port());
        ASSERT_TRUE(refused.WaitClosed(15s)) << heard.All();
        card.ReleaseAnswer();
        ASSERT_TRUE(WaitHeard("ended " + Reader0 + " insertion done", 15s)) << heard.All();

        std::vector<std::string> expected = {
            "inserted " + Reader0,
            "started " + Reader0 + " insertion",
            "identified " + Reader0 + " insertion 0",
            "data " + Reader0 + " insertion " + DemoCid,
            "photo " + Reader0 + " insertion 5118",
            "ended " + Reader0 + " insertion done",
        };
        // The link's answers come while the step with the held command is under way, before its outcome.
        const std::size_t stepOutcome = state == ReadState::Identifying ? 2 : state == ReadState::ReadingData ? 3 : 4;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(stepOutcome),
                        {"pong, " + std::string(ReadStateName(state)),
                         "closed " + std::to_string(LinkCloseCode::OriginDenied) + ", " + ReadStateName(state)});
        EXPECT_EQ(heard.lines, expected) << heard.All();

        card.Remove();
        ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
    }
    EXPECT_EQ(served.Count(QStringLiteral("card")), static_cast<int>(std::size(moments)))
        << "the served client had every read";
}

// A read cancelled while its step's commands are on the worker (the card holds its answer to one command, so
// the step is surely under way): nothing of the step is told but readEnded(Cancelled), the step sends no
// further command, and the connection is kept or let go as the cancellation wants.
TEST_F(ReadSessionTest, AReadCancelledWhileItsStepRunsOnTheWorkerTellsNothingOfTheStep) {
    struct Moment {
        const char* name;
        int heldApdu;
        ReadState state;
        bool dataHeard;
    };
    const Moment moments[] = {
        {"identifying", 1, ReadState::Identifying, false},
        {"reading data", IdentifyApdus + 5, ReadState::ReadingData, false},
        {"reading the photograph", IdentifyApdus + DataApdus + 10, ReadState::ReadingPhoto, true},
    };
    enum class Cancel { CardPulled, PinMoved, Disconnected };
    const std::pair<Cancel, const char*> cancels[] = {
        {Cancel::CardPulled, "card pulled out"},
        {Cancel::PinMoved, "pin moved to the other reader"},
        {Cancel::Disconnected, "the clerk's Disconnect"},
    };
    StartSession(ReadSettings{0, 0, true});
    for (const Moment& moment : moments)
        for (const auto& [cancel, cancelName] : cancels) {
            SCOPED_TRACE(std::string(moment.name) + ", " + cancelName);
            heard.Clear();
            session->SetPinnedReader({});
            VirtualCard card(CardKind::ThaiT0, image);
            card.HoldAnswerAtApdu(moment.heldApdu);
            ASSERT_TRUE(card.Insert());
            ASSERT_TRUE(WaitUntil([&] { return card.ApduCount() == moment.heldApdu; }, 8s)) << heard.All();
            ASSERT_TRUE(session->Reading());
            ASSERT_EQ(session->CurrentState(), moment.state);

            std::vector<std::string> expected = {"inserted " + Reader0, "started " + Reader0 + " insertion",
                                                 "identified " + Reader0 + " insertion 0"};
            if (moment.state == ReadState::Identifying)
                expected.pop_back();
            if (moment.dataHeard)
                expected.push_back("data " + Reader0 + " insertion " + DemoCid);
            expected.push_back("ended " + Reader0 + " insertion cancelled");
            switch (cancel) {
            case Cancel::CardPulled:
                card.Remove();
                ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
                // Long enough for a failure held back for the removal to have come out.
                RunFor(std::chrono::milliseconds(CardRead::RemovalCheckMs + 500));
                expected.push_back("removed " + Reader0);
                break;
            case Cancel::PinMoved:
                session->SetPinnedReader(Reader1);
                card.ReleaseAnswer();
                // Queued behind the step's job: once it answers, the step's outcome has been handed back.
                ASSERT_EQ(Connect(Reader0), SCARD_S_SUCCESS);
                EXPECT_TRUE(session->HoldsConnection(Reader0)) << "the connection outlives the cancelled step";
                expected.push_back("removed " + Reader0);
                break;
            case Cancel::Disconnected: {
                // The read ends at once; the connection goes once the step's job is done.
                std::optional<long> result;
                session->Disconnect(Reader0, SCARD_UNPOWER_CARD, [&](long rc) { result = rc; });
                EXPECT_EQ(heard.lines.back(), "ended " + Reader0 + " insertion cancelled") << heard.All();
                card.ReleaseAnswer();
                ASSERT_TRUE(WaitUntil([&] { return result.has_value(); })) << heard.All();
                EXPECT_EQ(*result, SCARD_S_SUCCESS);
                EXPECT_FALSE(session->HoldsConnection(Reader0));
                break;
            }
            }
            EXPECT_EQ(heard.lines, expected) << heard.All();
            for (const std::string& line : heard.logs)
                EXPECT_EQ(line.find("failed"), std::string::npos) << line;
            if (cancel != Cancel::CardPulled) {
                EXPECT_EQ(card.ApduCount(), moment.heldApdu) << "the cancelled step sent no further command";
            }

            // The card, back in the choice or connected again, reads whole.
            if (cancel != Cancel::CardPulled) {
                heard.Clear();
                if (cancel == Cancel::PinMoved)
                    session->SetPinnedReader({});
                else
                    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
                ASSERT_TRUE(WaitUntil([&] { return heard.Count("ended") == 1; }, 8s)) << heard.All();
                EXPECT_TRUE(
                    heard.Has("photo " + Reader0 + (cancel == Cancel::PinMoved ? " insertion" : " button") + " 5118"))
                    << heard.All();
                card.Remove();
                ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
            }
        }
}

// The session destroyed while a step's command is in flight on the worker: the destructor waits for the
// worker's thread, the step stops at the command it was on, and nothing reaches the dead session.
TEST_F(ReadSessionTest, DestroyingTheSessionWhileAStepRunsStopsTheStepAndJoinsTheWorker) {
    // A reader each, so that the service need not have seen the last card go.
    const std::pair<int, std::uint16_t> cases[] = {{IdentifyApdus + 5, VpcdFirstPort},
                                                   {IdentifyApdus + DataApdus + 10, VpcdFirstPort + 1}};
    for (const auto& [heldApdu, port] : cases) {
        SCOPED_TRACE(heldApdu);
        heard.Clear();
        StartSession(ReadSettings{0, 0, true});
        VirtualCard card(CardKind::ThaiT0, image, port);
        card.HoldAnswerAtApdu(heldApdu);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return card.ApduCount() == heldApdu; }, 8s)) << heard.All();
        const std::vector<std::string> before = heard.lines;
        // The held answer is let go while the destructor waits for the worker.
        std::thread release([&] {
            std::this_thread::sleep_for(200ms);
            card.ReleaseAnswer();
        });
        session.reset();
        release.join();
        RunFor(300ms); // whatever was queued for the session meanwhile would arrive now
        EXPECT_EQ(card.ApduCount(), heldApdu) << "the step went on after its session had gone";
        EXPECT_EQ(heard.lines, before) << heard.All();
    }
}

// The APDU console goes to the card read last, on the connection that the read made, and the session says
// whether it holds one; Disconnect and Connect change both, and the card's removal lets the connection go.
TEST_F(ReadSessionTest, TheConsoleSendsOnTheConnectionOfTheCardReadLast) {
    StartSession(ReadSettings{0, 0, false});
    session->SetAutomatic(false);
    const auto noCard = Send(SelectThai);
    ASSERT_TRUE(noCard.has_value());
    EXPECT_EQ(noCard->Result, SCARD_E_NO_SMARTCARD);
    EXPECT_EQ(noCard->Reader, "");

    VirtualCard card(CardKind::ThaiT0, image);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitHeard("inserted " + Reader0)) << heard.All();
    EXPECT_FALSE(session->HoldsConnection(Reader0));
    ASSERT_TRUE(session->ReadNewest(ReadPurpose::Button));
    ASSERT_TRUE(WaitHeard("ended " + Reader0 + " button done")) << heard.All();
    EXPECT_TRUE(session->HoldsConnection(Reader0));
    EXPECT_FALSE(session->HoldsConnection(Reader1));

    struct Step {
        const char* what;
        std::function<void()> action; // before the command
        bool connected;
        long result;
        std::string response; // hex
        std::uint16_t statusWord;
    };
    const Step steps[] = {
        {"after the read", [] {}, true, SCARD_S_SUCCESS, "", 0x610A},
        {"its answer, in the next command", [] {}, true, SCARD_S_SUCCESS, "6F088406A00000005448", 0x9000},
        {"after Disconnect", [&] { ASSERT_EQ(Disconnect(Reader0, SCARD_LEAVE_CARD), SCARD_S_SUCCESS); }, false,
         SCARD_E_INVALID_HANDLE, "", 0},
        {"after Connect", [&] { ASSERT_EQ(Connect(Reader0), SCARD_S_SUCCESS); }, true, SCARD_S_SUCCESS, "", 0x610A},
        {"after the card's removal",
         [&] {
             card.Remove();
             ASSERT_TRUE(WaitHeard("removed " + Reader0)) << heard.All();
             ASSERT_TRUE(WaitUntil([&] { return !session->HoldsConnection(Reader0); }));
         },
         false, SCARD_E_INVALID_HANDLE, "", 0},
    };
    const std::string commands[] = {SelectThai, "00C000000A", SelectThai, SelectThai, SelectThai};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_EQ(session->HoldsConnection(Reader0), step.connected);
        const auto answer = Send(commands[i]);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Reader, Reader0);
        EXPECT_EQ(static_cast<std::uint32_t>(answer->Result), static_cast<std::uint32_t>(step.result));
        if (step.result == SCARD_S_SUCCESS) {
            EXPECT_EQ(answer->Response, HexToBytes(step.response));
            EXPECT_EQ(answer->StatusWord, step.statusWord);
        }
    }
    EXPECT_EQ(Connect("No Such Reader 00 00"), SCARD_E_UNKNOWN_READER);
}

// A console command sent while a step's commands run waits for the step: it never comes between a command
// and its GET RESPONSE, and the read gets its data whole.
TEST_F(ReadSessionTest, AConsoleCommandWaitsForTheStepUnderWay) {
    StartSession(ReadSettings{0, 0, false});
    VirtualCard card(CardKind::ThaiT0, image);
    card.HoldAnswerAtApdu(IdentifyApdus + 5);
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitUntil([&] { return card.ApduCount() == IdentifyApdus + 5; }, 8s)) << heard.All();
    std::optional<ApduExchange> answer;
    session->Transmit(HexToBytes(SelectThai), [&](const ApduExchange& a) { answer = a; });
    card.ReleaseAnswer();
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value() && heard.Count("ended") == 1; }, 8s)) << heard.All();
    EXPECT_TRUE(heard.Has("data " + Reader0 + " insertion " + DemoCid)) << heard.All();
    EXPECT_EQ(answer->Result, SCARD_S_SUCCESS);
    EXPECT_EQ(answer->StatusWord, 0x610A);
    const std::vector<std::string> log = card.ApduLog();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(IdentifyApdus + DataApdus + 1));
    EXPECT_EQ(log.back(), SelectThai) << "the console's command came last";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
