#include <CardImage.h>
#include <EventLoopWait.h>
#include <PlatformFillExecutor.h>
#include <X11FillExecutor.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

// Without X (QT_QPA_PLATFORM=offscreen) the executor has no keyboard to drive, but its
// clipboard actions still work on the in-process clipboard.
namespace {

TEST(X11FillExecutor, IsUnavailableWithoutAnX11Display) {
    X11FillExecutor executor;
    EXPECT_FALSE(executor.Available());
    EXPECT_EQ(CreatePlatformFillExecutor(), nullptr);
    // Key actions are then dropped rather than sent anywhere.
    executor.Perform(FillAction::Paste());
    executor.Perform(FillAction::PressKey(FillKey::Enter));
    executor.FillFinished();
}

TEST(X11FillExecutor, PutsTextAndThePhotographAtItsOwnSizeOnTheClipboard) {
    X11FillExecutor executor;
    QClipboard* clipboard = QGuiApplication::clipboard();

    executor.Perform(FillAction::SetClipboardText("นาย สมมติ"));
    EXPECT_EQ(clipboard->text().toStdString(), "นาย สมมติ");

    // The photo area as read from the card: the JPEG and the card's zero padding after it.
    const std::vector<std::uint8_t>& jpeg = DemoPhotoJpeg();
    std::vector<std::uint8_t> area = jpeg;
    area.resize(5118, 0);
    executor.Perform(FillAction::SetClipboardPicture(area));
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(jpeg.data(), static_cast<int>(jpeg.size())));
    const QImage pasted = clipboard->image();
    EXPECT_EQ(pasted.size(), expected.size());
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));

    executor.Perform(FillAction::ClearClipboard());
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_TRUE(clipboard->image().isNull());

    // A picture that is not a JPEG leaves nothing behind rather than an old value.
    executor.Perform(FillAction::SetClipboardText("old"));
    executor.Perform(FillAction::SetClipboardPicture({0x00, 0x01}));
    EXPECT_TRUE(clipboard->text().isEmpty());
}

// Clipboard histories must not keep card data: every value, text or picture, is marked secret.
TEST(X11FillExecutor, MarksEveryClipboardValueSecretForClipboardManagers) {
    X11FillExecutor executor;
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::vector<std::uint8_t> area = DemoPhotoJpeg();
    area.resize(5118, 0);
    const std::pair<const char*, FillAction> values[] = {
        {"text", FillAction::SetClipboardText("1103700123458")},
        {"empty text", FillAction::SetClipboardText("")},
        {"picture", FillAction::SetClipboardPicture(area)},
    };
    for (const auto& [name, action] : values) {
        SCOPED_TRACE(name);
        executor.Perform(action);
        const QMimeData* data = clipboard->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->formats().contains(QString::fromLatin1(PasswordManagerHintFormat)))
            << data->formats().join(' ').toStdString();
        EXPECT_EQ(data->data(QString::fromLatin1(PasswordManagerHintFormat)), QByteArray("secret"));
        EXPECT_TRUE(data->hasText() || data->hasImage());
    }
}

// Waits are the engine's timers: the executor never runs the event loop, not even for a Wait.
TEST(X11FillExecutor, LeavesWaitsToTheEngine) {
    X11FillExecutor executor;
    bool otherEventRan = false;
    QTimer::singleShot(0, [&] { otherEventRan = true; });
    executor.Perform(FillAction::Wait(std::chrono::milliseconds(1)));
    EXPECT_FALSE(otherEventRan);
    EXPECT_TRUE(WaitUntil([&] { return otherEventRan; }));
}

} // namespace

int main(int argc, char** argv) {
    // These tests are about running without X, whatever display the caller has.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
