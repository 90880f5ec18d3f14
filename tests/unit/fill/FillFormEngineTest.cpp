// The Fill Form engine with the recording executor, in the event loop of the tests' QGuiApplication
// (X11FillExecutorTest.cpp's main, offscreen).
#include "FillActionFixtures.h"
#include "OutputFixtures.h"
#include "RecordingFillExecutor.h"

#include <CardError.h>
#include <EventLoopWait.h>
#include <FillFormEngine.h>

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using A = FillAction;
using namespace std::chrono_literals;

const std::vector<std::uint8_t> Photo = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};

// An engine over a recorder, counting the finished notifications and checking what holds then.
class FillFormEngineTest : public testing::Test {
protected:
    FillFormEngineTest() {
        engine->OnFinished = [this] {
            ++finished;
            EXPECT_FALSE(engine->Busy());
            EXPECT_EQ(executor.FinishedFills, finished) << "the executor hears of the end first";
            if (onFinished)
                onFinished();
        };
    }

    bool WaitForFinished(int count = 1) {
        return WaitUntil([&] { return finished >= count; });
    }

    RecordingFillExecutor executor;
    std::unique_ptr<FillFormEngine> engine = std::make_unique<FillFormEngine>(executor);
    int finished = 0;
    std::function<void()> onFinished;
};

// A handler of a card event asks for the typing and returns at once: the event's later listeners
// (the web link's messages) run before anything is pasted. Every queued action is then performed in
// order from the event loop, Busy() all along, and the end is told once.
struct QueueCase {
    const char* name;
    std::function<void(FillFormEngine&)> request;
    std::vector<A> expected;
};

TEST_F(FillFormEngineTest, RequestsFromAHandlerArePerformedInOrderAfterItsListenersReturn) {
    const QueueCase cases[] = {
        {"a template", [](FillFormEngine& e) { e.Type("TNAME;[TAB];TLAST;", SampleRecord(), SampleOptions(), Photo); },
         Concat({{A::ClearClipboard()},
                 Pasted(A::SetClipboardText("สมมติ")),
                 {A::PressKey(FillKey::Tab)},
                 Pasted(A::SetClipboardText("ทดลอง"))})},
        {"keys alone, no wait to resume from",
         [](FillFormEngine& e) { e.Type("[TAB];[CRLF];", SampleRecord(), SampleOptions(), Photo); },
         {A::ClearClipboard(), A::PressKey(FillKey::Tab), A::PressKey(FillKey::Enter)}},
        {"single pastes and a clearing, asked one after another",
         [](FillFormEngine& e) {
             e.PasteText("ข้อความ");
             e.PastePhoto(Photo);
             e.ClearClipboard();
         },
         Concat({Pasted(A::SetClipboardText("ข้อความ")), Pasted(A::SetClipboardPicture(Photo)), {A::ClearClipboard()}})},
        {"a fill that ends with a wait",
         [](FillFormEngine& e) {
             e.Run({A::SetClipboardText("x"), A::Wait(1ms)});
         },
         {A::SetClipboardText("x"), A::Wait(1ms)}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        executor.Actions.clear();
        executor.FinishedFills = 0;
        finished = 0;
        bool busyAtEveryAction = true;
        executor.OnPerform = [&](const A&) { busyAtEveryAction = busyAtEveryAction && engine->Busy(); };

        QTimer cardEvent;
        cardEvent.setSingleShot(true);
        std::size_t performedWhenTheHandlerReturned = 99;
        std::size_t performedForTheLaterListener = 99;
        bool busyForTheLaterListener = false;
        QObject::connect(&cardEvent, &QTimer::timeout, [&] {
            c.request(*engine);
            performedWhenTheHandlerReturned = executor.Actions.size();
        });
        QObject::connect(&cardEvent, &QTimer::timeout, [&] {
            performedForTheLaterListener = executor.Actions.size();
            busyForTheLaterListener = engine->Busy();
        });
        cardEvent.start(0);

        ASSERT_TRUE(WaitForFinished()) << Describe(executor.Actions);
        EXPECT_EQ(performedWhenTheHandlerReturned, 0u);
        EXPECT_EQ(performedForTheLaterListener, 0u);
        EXPECT_TRUE(busyForTheLaterListener);
        EXPECT_EQ(executor.Actions, c.expected) << Describe(executor.Actions);
        EXPECT_TRUE(busyAtEveryAction);
        EXPECT_FALSE(engine->Busy());
        RunFor(20ms);
        EXPECT_EQ(finished, 1) << "the end is told once";
        EXPECT_EQ(executor.FinishedFills, 1);
    }
}

// During a wait the event loop runs other events (on X11: the target's request for the clipboard's
// data) before the Ctrl+V, and it is the tests' own loop that runs them, not one nested in the engine.
TEST_F(FillFormEngineTest, AWaitIsATimerWhileTheEventLoopGoesOn) {
    std::vector<std::string> seen;
    executor.OnPerform = [&](const A& action) {
        seen.push_back(Describe(action));
        if (action.kind == A::Kind::Wait)
            QTimer::singleShot(1ms, [&] {
                seen.push_back("other event at loop level " + std::to_string(QThread::currentThread()->loopLevel()));
            });
    };
    engine->Run({A::SetClipboardText("a"), A::Wait(PasteWait), A::Paste(), A::ClearClipboard()});
    ASSERT_TRUE(WaitForFinished());
    // Level 1 is WaitUntil's QEventLoop itself.
    EXPECT_EQ(seen, (std::vector<std::string>{"Text(a)", "Wait", "other event at loop level 1", "Paste", "Clear"}));
}

// A request that arrives during a wait does not end it early: the Ctrl+V still waits for the timer.
TEST_F(FillFormEngineTest, AFillAskedForDuringAWaitLeavesTheWaitAlone) {
    executor.OnPerform = [this](const A& action) {
        if (action.kind == A::Kind::Wait)
            QTimer::singleShot(0, [this] { engine->Type("[TAB];", SampleRecord(), SampleOptions(), Photo); });
    };
    engine->Run({A::SetClipboardText("a"), A::Wait(std::chrono::hours(1)), A::Paste()});
    RunFor(4 * PasteWait);
    EXPECT_EQ(executor.Actions, (std::vector<A>{A::SetClipboardText("a"), A::Wait(std::chrono::hours(1))}));
    EXPECT_TRUE(engine->Busy());
    EXPECT_EQ(finished, 0);
}

// A card event handled while a fill runs asks for another: it never starts between a clipboard set
// and its Ctrl+V, but after the whole first fill. Asked for after the queue ran dry, it is a run of its
// own, with its own end.
struct FollowCase {
    const char* name;
    A::Kind at;  // the first fill's action at which the second is asked for
    bool posted; // from the event loop, as a card event comes; else inside the executor's call
    int runs;
};

TEST_F(FillFormEngineTest, AFillAskedForWhileAnotherRunsFollowsItWhole) {
    const FollowCase cases[] = {
        {"at the first action", A::Kind::ClearClipboard, true, 1},
        {"as a wait begins", A::Kind::Wait, true, 1},
        {"at the Ctrl+V", A::Kind::Paste, true, 1},
        {"inside the Ctrl+V's call", A::Kind::Paste, false, 1},
        {"at the last action, arriving after the end", A::Kind::PressKey, true, 2},
    };
    const std::vector<A> expected = Concat({{A::ClearClipboard()},
                                            Pasted(A::SetClipboardText("สมมติ")),
                                            {A::PressKey(FillKey::Tab)},
                                            {A::ClearClipboard()},
                                            Pasted(A::SetClipboardText("ทดลอง"))});
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        executor.Actions.clear();
        executor.FinishedFills = 0;
        finished = 0;
        bool asked = false;
        const auto askForTheSecond = [this] { engine->Type("TLAST;", SampleRecord(), SampleOptions(), Photo); };
        executor.OnPerform = [&](const A& action) {
            if (asked || action.kind != c.at)
                return;
            asked = true;
            if (c.posted)
                QTimer::singleShot(0, askForTheSecond);
            else
                askForTheSecond();
        };
        engine->Type("TNAME;[TAB];", SampleRecord(), SampleOptions(), Photo);
        ASSERT_TRUE(WaitForFinished(c.runs)) << Describe(executor.Actions);
        RunFor(20ms);
        EXPECT_EQ(executor.Actions, expected) << Describe(executor.Actions);
        EXPECT_EQ(finished, c.runs);
        EXPECT_EQ(executor.FinishedFills, c.runs);
        EXPECT_FALSE(engine->Busy());
    }
}

TEST_F(FillFormEngineTest, AFillAskedForFromTheFinishedNotificationIsARunOfItsOwn) {
    onFinished = [this] {
        if (finished == 1)
            engine->Type("[CRLF];", SampleRecord(), SampleOptions(), Photo);
    };
    engine->Type("[TAB];", SampleRecord(), SampleOptions(), Photo);
    ASSERT_TRUE(WaitForFinished(2));
    EXPECT_EQ(executor.Actions, (std::vector<A>{A::ClearClipboard(), A::PressKey(FillKey::Tab), A::ClearClipboard(),
                                                A::PressKey(FillKey::Enter)}));
    EXPECT_EQ(executor.FinishedFills, 2);
}

// A value that cannot be formatted throws before anything is queued: an idle engine stays idle, and
// a running fill goes on untouched.
TEST_F(FillFormEngineTest, ValueThatCannotBeFormattedQueuesNothing) {
    ThaiNationalID bad = SampleRecord();
    bad.ExpiryDate = "2570";
    EXPECT_THROW(engine->Type("CID;[TAB];EXPIRY;", bad, SampleOptions(1), Photo), CardError);
    EXPECT_FALSE(engine->Busy());

    engine->Type("[TAB];", SampleRecord(), SampleOptions(1), Photo);
    EXPECT_THROW(engine->Type("CID;[TAB];EXPIRY;", bad, SampleOptions(1), Photo), CardError);
    ASSERT_TRUE(WaitForFinished());
    RunFor(20ms);
    EXPECT_EQ(executor.Actions, (std::vector<A>{A::ClearClipboard(), A::PressKey(FillKey::Tab)}));
    EXPECT_EQ(finished, 1);
}

// Closing the program in the middle of a fill: the engine goes, its pending timer with it, and the
// executor (which outlives it) hears nothing more.
enum class Going { BeforeTheFirstAction, DuringTheFirstWait, FromItsFinishedNotification };

struct DestroyCase {
    const char* name;
    Going going;
    std::size_t performed; // of the fill's 7 actions, when the engine goes
    int finishedFills;
};

TEST(FillFormEngine, DestroyedMidFillPerformsNothingMore) {
    const DestroyCase cases[] = {
        {"before the first action", Going::BeforeTheFirstAction, 0, 0},
        {"during the first wait", Going::DuringTheFirstWait, 3, 0}, // Clear, Text, Wait
        {"from its own finished notification", Going::FromItsFinishedNotification, 7, 1},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFillExecutor executor;
        auto engine = std::make_unique<FillFormEngine>(executor);
        bool waitSeen = false;
        executor.OnPerform = [&](const A& action) {
            if (action.kind == A::Kind::Wait && !waitSeen && c.going == Going::DuringTheFirstWait)
                QTimer::singleShot(0, [&] { engine.reset(); });
            waitSeen = waitSeen || action.kind == A::Kind::Wait;
        };
        if (c.going == Going::FromItsFinishedNotification)
            engine->OnFinished = [&] { engine.reset(); };
        engine->Type("TNAME;[TAB];", SampleRecord(), SampleOptions(), Photo);
        if (c.going == Going::BeforeTheFirstAction)
            engine.reset();
        ASSERT_TRUE(WaitUntil([&] { return engine == nullptr; }));
        RunFor(4 * PasteWait);
        EXPECT_EQ(executor.Actions.size(), c.performed) << Describe(executor.Actions);
        EXPECT_EQ(executor.FinishedFills, c.finishedFills);
    }
}

} // namespace
