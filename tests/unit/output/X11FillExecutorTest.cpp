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
// clipboard and wait actions still work on the in-process clipboard.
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

TEST(X11FillExecutor, WaitKeepsTheEventLoopRunning) {
    X11FillExecutor executor;
    bool timerFired = false;
    QTimer::singleShot(10, [&] { timerFired = true; });
    const auto start = std::chrono::steady_clock::now();
    executor.Perform(FillAction::Wait(std::chrono::milliseconds(100)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(timerFired);
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    // Only a wait in the wrong unit (seconds for milliseconds) is caught here: a loaded machine may be late.
    EXPECT_LT(waited, std::chrono::milliseconds(10000));
}

} // namespace

int main(int argc, char** argv) {
    // These tests are about running without X, whatever display the caller has.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
