#include "HexText.h"
#include "PCSCEvents.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string ReaderA = "Synthetic Reader 00";
const std::string ReaderB = "Synthetic Reader 01";
const std::vector<std::uint8_t> SomeAtr = {0x3B, 0x67, 0x00};

// Every handler assigned; each delivery is written down as "kind:reader[:atr]".
class PCSCEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.OnCardInsertEvent = [this](const std::string& name, const std::string& atr) {
            Record("insert:" + name + ":" + atr);
        };
        list.OnCardRemoveEvent = [this](const std::string& name) { Record("remove:" + name); };
        list.OnCardErrorEvent = [this](const std::string& name) { Record("error:" + name); };
        list.OnReaderFoundEvent = [this](const std::string& name) { Record("found:" + name); };
        list.OnReaderRemovedEvent = [this](const std::string& name) { Record("gone:" + name); };
    }

    void Record(const std::string& what) {
        delivered.push_back(what);
        busySeen.push_back(list.Busy());
    }

    void Drain() {
        while (!list.Empty())
            list.Process();
    }

    const void* sender = this;
    TPCSCEventList list;
    std::vector<std::string> delivered;
    std::vector<bool> busySeen;
};

using Strings = std::vector<std::string>;

TEST_F(PCSCEventsTest, EmptyQueueCallsNothing) {
    list.Process();
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(list.Busy());
}

TEST_F(PCSCEventsTest, EachAddQueuesItsKindInOrder) {
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.AddCardRemove(sender, ReaderA);
    list.AddCardError(sender, ReaderA);
    list.AddReaderFound(sender, ReaderB);
    list.AddReaderRemoved(sender, ReaderB);
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_TRUE(list.IsPending(TPCSCEventKind::ekCardInsert, ReaderA));
    EXPECT_FALSE(list.IsPending(TPCSCEventKind::ekCardInsert, ReaderB));
    EXPECT_FALSE(list.IsPending(TPCSCEventKind::ekReaderFound, ReaderA));
    EXPECT_FALSE(list.IsPending(TPCSCEventKind::ekCardRemove, "synthetic reader 00")) << "names compare exactly";

    Drain();
    EXPECT_EQ(delivered, (Strings{"insert:" + ReaderA + ":3B 67 00", "remove:" + ReaderA, "error:" + ReaderA,
                                  "found:" + ReaderB, "gone:" + ReaderB}));
    EXPECT_EQ(busySeen, (std::vector<bool>{true, false, true, true, true})) << "removals bypass Busy";
    EXPECT_FALSE(list.Busy());
}

TEST_F(PCSCEventsTest, ProcessDispatchesOneEventPerCall) {
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.AddCardRemove(sender, ReaderA);
    list.Process();
    EXPECT_EQ(delivered, (Strings{"insert:" + ReaderA + ":3B 67 00"}));
    EXPECT_EQ(list.Count(), 1u);
    list.Process();
    EXPECT_EQ(delivered, (Strings{"insert:" + ReaderA + ":3B 67 00", "remove:" + ReaderA}));
    EXPECT_TRUE(list.Empty());
}

TEST_F(PCSCEventsTest, PiledUpRunsCollapseToTheirLastMember) {
    struct Case {
        const char* name;
        void (*fill)(TPCSCEventList&, const void*);
        Strings expected;
    };
    const Case cases[] = {
        {"two inserts for A: only the second, with its ATR",
         [](TPCSCEventList& l, const void* s) {
             l.AddCardInsert(s, ReaderA, {0x3B, 0x01});
             l.AddCardInsert(s, ReaderA, {0x3B, 0x02});
         },
         {"insert:" + ReaderA + ":3B 02"}},
        {"inserts for A and for B: both",
         [](TPCSCEventList& l, const void* s) {
             l.AddCardInsert(s, ReaderA, SomeAtr);
             l.AddCardInsert(s, ReaderB, SomeAtr);
         },
         {"insert:" + ReaderA + ":3B 67 00", "insert:" + ReaderB + ":3B 67 00"}},
        {"quick remove and reinsert: first insert dropped",
         [](TPCSCEventList& l, const void* s) {
             l.AddCardInsert(s, ReaderA, {0x3B, 0x01});
             l.AddCardRemove(s, ReaderA);
             l.AddCardInsert(s, ReaderA, {0x3B, 0x02});
         },
         {"remove:" + ReaderA, "insert:" + ReaderA + ":3B 02"}},
        {"two removals for A: one",
         [](TPCSCEventList& l, const void* s) {
             l.AddCardRemove(s, ReaderA);
             l.AddCardError(s, ReaderA);
             l.AddCardRemove(s, ReaderA);
         },
         {"error:" + ReaderA, "remove:" + ReaderA}},
        {"reader found, removed, found again",
         [](TPCSCEventList& l, const void* s) {
             l.AddReaderFound(s, ReaderA);
             l.AddReaderRemoved(s, ReaderA);
             l.AddReaderFound(s, ReaderA);
             l.AddReaderRemoved(s, ReaderA);
         },
         {"found:" + ReaderA, "gone:" + ReaderA}},
    };
    for (const Case& c : cases) {
        delivered.clear();
        c.fill(list, sender);
        Drain();
        EXPECT_EQ(delivered, c.expected) << c.name;
    }
}

TEST_F(PCSCEventsTest, NestedProcessDropsAllButRemovalWhileHandlerRuns) {
    Strings inside;
    list.OnCardInsertEvent = [&](const std::string& name, const std::string&) {
        delivered.push_back("insert:" + name);
        // A modal dialog inside the read keeps the idle handler running.
        list.Process();
        list.Process();
        list.Process();
        inside = delivered;
        delivered.push_back("insert done");
    };
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.AddCardError(sender, ReaderA);
    list.AddCardRemove(sender, ReaderA);
    list.AddReaderFound(sender, ReaderB);
    list.Process();

    EXPECT_EQ(inside, (Strings{"insert:" + ReaderA, "remove:" + ReaderA}));
    EXPECT_EQ(delivered, (Strings{"insert:" + ReaderA, "remove:" + ReaderA, "insert done"}));
    EXPECT_TRUE(list.Empty()) << "dropped events are not queued again";
    EXPECT_FALSE(list.Busy());
}

TEST_F(PCSCEventsTest, BusyIsClearedWhenHandlerThrows) {
    list.OnCardInsertEvent = [](const std::string&, const std::string&) {
        throw std::runtime_error("not a calendar date");
    };
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.AddReaderFound(sender, ReaderB);

    EXPECT_THROW(list.Process(), std::runtime_error);
    EXPECT_FALSE(list.Busy());
    list.Process();
    EXPECT_EQ(delivered, (Strings{"found:" + ReaderB}));
}

TEST_F(PCSCEventsTest, UnassignedHandlerDiscardsEvent) {
    list.OnCardInsertEvent = nullptr;
    list.OnCardRemoveEvent = nullptr;
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.AddCardRemove(sender, ReaderA);
    list.AddCardError(sender, ReaderA);
    list.Process();
    list.Process();
    EXPECT_EQ(list.Count(), 1u);
    list.Process();
    EXPECT_EQ(delivered, (Strings{"error:" + ReaderA}));
    EXPECT_TRUE(list.Empty());
}

TEST_F(PCSCEventsTest, AtrSurvivesTheQueue) {
    std::vector<std::uint8_t> received;
    list.OnCardInsertEvent = [&](const std::string&, const std::string& atr) {
        EXPECT_EQ(atr, "3B 67 00");
        received = HexToBytes(atr);
    };
    list.AddCardInsert(sender, ReaderA, SomeAtr);
    list.Process();
    EXPECT_EQ(received, SomeAtr);
}

TEST(PCSCEventTest, ConstructorsSetKindNameAndAtr) {
    const TPCSCCardInsertEvent insert(ReaderA, "3B 67 00");
    EXPECT_EQ(insert.Kind, TPCSCEventKind::ekCardInsert);
    EXPECT_EQ(insert.ReaderName, ReaderA);
    EXPECT_EQ(insert.ATR, "3B 67 00");

    const TPCSCCardRemoveEvent remove(ReaderA);
    const TPCSCCardErrorEvent error(ReaderA);
    const TPCSCReaderFoundEvent found(ReaderA);
    const TPCSCReaderRemovedEvent gone(ReaderA);
    EXPECT_EQ(static_cast<int>(remove.Kind), 2);
    EXPECT_EQ(static_cast<int>(error.Kind), 3);
    EXPECT_EQ(static_cast<int>(found.Kind), 4);
    EXPECT_EQ(static_cast<int>(gone.Kind), 5);
    EXPECT_TRUE(remove.ATR.empty() && error.ATR.empty() && found.ATR.empty() && gone.ATR.empty());
}

} // namespace
