#include "EventLoopWait.h"

#include <SplashDialog.h>

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

TEST(DialogsSplash, ProgressRunsForAboutTwoAndAHalfSecondsThenTheButtonHasTheFocus) {
    QElapsedTimer clock;
    clock.start();
    SplashDialog splash;
    splash.show();
    EXPECT_EQ(splash.pBar->value(), 1);
    EXPECT_TRUE(splash.progressTimer.isActive());
    EXPECT_EQ(splash.progressTimer.interval(), 25);
    EXPECT_TRUE(splash.closeTimer.isActive());
    EXPECT_EQ(splash.closeTimer.interval(), 20000);
    EXPECT_TRUE(splash.Button1->isHidden());

    ASSERT_TRUE(WaitUntil([&] { return splash.Button1->isVisible(); }, 19s));
    // 99 ticks of 25 ms; coarse timers may come up to 5 % early. A loaded machine may run them late, so the
    // upper bound is only "before the splash closes by itself"; the pace is progressTimer's interval, checked above.
    EXPECT_GE(clock.elapsed(), 2300);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(splash.pBar->value(), 100);
    EXPECT_TRUE(splash.pBar->isHidden());
    EXPECT_FALSE(splash.progressTimer.isActive());
    EXPECT_EQ(splash.focusWidget(), splash.Button1);
    EXPECT_TRUE(splash.isVisible()) << "the splash waits for the user";
}

TEST(DialogsSplash, EnterContinuesOnceTheButtonShows) {
    SplashDialog splash;
    QElapsedTimer clock;
    std::optional<qint64> pressedAt;
    bool hiddenByTheKey = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &splash, [&] {
        if (!splash.isVisible())
            return;
        if (!splash.Button1->isVisible()) {
            // Before the button, neither Enter nor Escape ends the splash.
            QTest::keyClick(&splash, Qt::Key_Return);
            QTest::keyClick(&splash, Qt::Key_Escape);
            return;
        }
        poll.stop();
        pressedAt = clock.elapsed();
        QTest::keyClick(splash.focusWidget(), Qt::Key_Return);
        hiddenByTheKey = !splash.isVisible();
    });
    clock.start();
    poll.start(100);
    const int result = splash.exec();
    ASSERT_TRUE(pressedAt.has_value());
    EXPECT_GE(*pressedAt, 2300);
    EXPECT_TRUE(hiddenByTheKey) << "closed at once";
    // Well before the 20 s after which the splash would close by itself, with room for a loaded machine.
    EXPECT_LT(clock.elapsed() - *pressedAt, 10000) << "closed at once";
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(DialogsSplash, ClosesByItselfAfterTwentySeconds) {
    QElapsedTimer clock;
    clock.start();
    SplashDialog splash;
    splash.exec();
    EXPECT_GE(clock.elapsed(), 19000);
    // Timers run late on a loaded machine: the bound only catches a close that never comes in time.
    EXPECT_LT(clock.elapsed(), 40000);
}

TEST(DialogsSplash, AutomatedRunsCanSkipIt) {
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"1", true}, {"0", false}, {"yes", false}, {"", false}};
    for (const auto& [value, skipped] : cases) {
        if (value == nullptr)
            qunsetenv("VELUNAR_NO_SPLASH");
        else
            qputenv("VELUNAR_NO_SPLASH", value);
        EXPECT_EQ(SplashSkipped(), skipped) << (value ? value : "(unset)");
    }
    qputenv("VELUNAR_NO_SPLASH", "1");
    QElapsedTimer clock;
    clock.start();
    ShowSplash();
    // A splash shown after all would stay about 20 s.
    EXPECT_LT(clock.elapsed(), 10000);
    qunsetenv("VELUNAR_NO_SPLASH");
}
