// Fill Form against real X11 programs: the engine with the X11 executor types a card read
// into another program that has the keyboard focus, and the test reads back what that
// program received. Runs inside own_xsession.sh (Xvfb, openbox, trayer).
#include <CardImage.h>
#include <CardReader.h>
#include <EventLoopWait.h>
#include <FocusedForm.h>
#include <FillFormEngine.h>
#include <Formats.h>
#include <HexText.h>
#include <X11FillExecutor.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

// After Qt's headers: X11 defines None, Bool and KeyPress as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// The demo person's card read through the card library, from an in-process card image
// that answers READ BINARY the way the virtual card does.
ThaiNationalID ReadDemoCard() {
    const std::vector<std::uint8_t> image = BuildCardImage(DemoPerson());
    const SendApduFn card = [&image](std::string& response, const std::string& command) {
        const std::vector<std::uint8_t> apdu = HexToBytes(command);
        if (apdu.size() != 7 || apdu[0] != 0x80 || apdu[1] != 0xB0)
            return false;
        const std::size_t offset = static_cast<std::size_t>(apdu[2]) << 8 | apdu[3];
        const std::size_t length = apdu[6];
        if (offset + length > image.size())
            return false;
        response = BytesToHex(image.data() + offset, length);
        return true;
    };
    ThaiNationalID record;
    EXPECT_TRUE(ReadCardFields(card, record));
    return record;
}

// Whether any key gives v on a connection of its own (Qt's connection does not keep
// Xlib's keyboard cache fresh).
bool LayoutHasV() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const bool found = XKeysymToKeycode(display, XK_v) != 0;
    XCloseDisplay(display);
    return found;
}

class FillFormX11 : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(executor.Available()) << "needs an X11 display with XTest";
        record = ReadDemoCard();
        ASSERT_EQ(record.CID, DemoPerson().cid);
    }

    void TearDown() override {
        for (QProcess* target : {&zenity, &picture})
            if (target->state() != QProcess::NotRunning) {
                target->kill();
                target->waitForFinished(2000);
            }
    }

    // Starts zenity's two-entry form and waits until it has the keyboard focus.
    void StartForm(const QString& title) {
        const std::string failure = focused_form::Start(zenity, title);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    std::string FormResult() {
        EXPECT_TRUE(WaitUntil([&] { return zenity.state() == QProcess::NotRunning; }, 10s))
            << "the form was not submitted";
        return zenity.readAllStandardOutput().toStdString();
    }

    // Queues the fill and runs the event loop until the engine says it is done.
    std::chrono::milliseconds TypeTimed(const std::string& templateText, const OutputOptions& options,
                                        const std::vector<std::uint8_t>& photo = {}) {
        bool finished = false;
        engine.OnFinished = [&finished] { finished = true; };
        const auto start = std::chrono::steady_clock::now();
        engine.Type(templateText, record, options, photo);
        EXPECT_TRUE(WaitUntil([&] { return finished; }, 30s)) << "the fill did not finish";
        engine.OnFinished = nullptr;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    X11FillExecutor executor;
    FillFormEngine engine{executor};
    ThaiNationalID record;
    QProcess zenity;
    QProcess picture;
};

TEST_F(FillFormX11, TemplateReachesTheFocusedFormWithThaiTextIntact) {
    StartForm("velunar-fill-form");
    TypeTimed("CID;[TAB];TFULL;[TAB];[TAB];[CRLF];", OutputOptions{});
    EXPECT_EQ(FormResult(), record.CID + "|" + record.ThaiFullName + "\n");
    EXPECT_NE(record.ThaiFullName.find("ทดสอบ"), std::string::npos);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "a fill leaves nothing on the clipboard";
}

TEST_F(FillFormX11, FourTextItemsArriveInOrder) {
    StartForm("velunar-fill-four");
    OutputOptions options;
    options.DataType = 1;
    options.CIDStyle = 2;
    const auto spent = TypeTimed("CID;TNAME;[TAB];TLAST;EFULL;[TAB];[TAB];[CRLF];", options);
    EXPECT_EQ(FormResult(),
              FormatCID(record.CID, 2) + record.ThaiFirstName + "|" + record.ThaiLastName + record.EngFullName + "\n");
    std::printf("fill of 4 text items: %lld ms (8 waits of %lld ms)\n", static_cast<long long>(spent.count()),
                static_cast<long long>(PasteWait.count()));
    EXPECT_GE(spent, 4 * 2 * PasteWait);
}

TEST_F(FillFormX11, PhotographArrivesAsAPictureAtItsOwnSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString output = dir.filePath("pasted.png");
    picture.start(QString::fromUtf8(FILLFORM_TARGET), {"velunar-fill-picture", output});
    ASSERT_TRUE(picture.waitForStarted(5000));
    const std::string failure = focused_form::Focus(picture, "velunar-fill-picture");
    ASSERT_TRUE(failure.empty()) << failure;

    OutputOptions options;
    options.ReadPhoto = true;
    std::vector<std::uint8_t> area = DemoPhotoJpeg(); // as read: the JPEG and the card's padding
    area.resize(5118, 0);
    TypeTimed("PHOTO;", options, area);
    ASSERT_TRUE(WaitUntil([&] { return picture.state() == QProcess::NotRunning; }, 10s)) << "no paste arrived";

    const std::vector<std::uint8_t>& jpeg = DemoPhotoJpeg();
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(jpeg.data(), static_cast<int>(jpeg.size())));
    const QImage pasted(output);
    ASSERT_FALSE(pasted.isNull()) << "the target found no picture on the clipboard";
    EXPECT_EQ(pasted.size(), expected.size());
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

// What another program on the display is offered while a value of a fill is on the clipboard,
// asked the way clipboard managers ask: the value, and the mark that tells them not to keep it.
TEST_F(FillFormX11, ClipboardValuesAreOfferedMarkedSecret) {
    // We own the selection, so the event loop runs while xclip asks us for it.
    const auto ask = [](const char* target) {
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
        EXPECT_TRUE(xclip.waitForStarted(5000)) << "xclip did not start";
        EXPECT_TRUE(WaitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s)) << target;
        return xclip.readAllStandardOutput();
    };
    std::vector<std::uint8_t> area = DemoPhotoJpeg();
    area.resize(5118, 0);
    const std::pair<FillAction, const char*> values[] = {
        {FillAction::SetClipboardText(record.ThaiFullName), "UTF8_STRING"},
        {FillAction::SetClipboardPicture(area), "image/png"},
    };
    for (const auto& [action, valueTarget] : values) {
        SCOPED_TRACE(valueTarget);
        executor.Perform(action);
        const QList<QByteArray> targets = ask("TARGETS").split('\n');
        EXPECT_TRUE(targets.contains(valueTarget)) << targets.join(' ').toStdString();
        EXPECT_TRUE(targets.contains(PasswordManagerHintFormat)) << targets.join(' ').toStdString();
        EXPECT_EQ(ask(PasswordManagerHintFormat), "secret");
    }
    EXPECT_EQ(QString::fromUtf8(ask("UTF8_STRING")).toStdString(), "") << "the picture replaced the text";
    executor.Perform(FillAction::ClearClipboard());
}

// The session script starts a tray host: without one the program's tray icon, and so Fill
// Form mode, is unavailable.
TEST(FillFormSession, HasATrayHost) {
    EXPECT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));
}

// A Thai-only layout has no key for V: a spare key code is lent the keysym for the fill
// and given back afterwards.
TEST_F(FillFormX11, ThaiOnlyLayoutStillPastes) {
    ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "th"}), 0);
    struct Restore {
        ~Restore() { QProcess::execute("setxkbmap", {"-layout", "us"}); }
    } restore;
    ASSERT_FALSE(LayoutHasV());

    StartForm("velunar-fill-thai");
    TypeTimed("TFULL;[TAB];CID;[TAB];[TAB];[CRLF];", OutputOptions{});
    EXPECT_EQ(FormResult(), record.ThaiFullName + "|" + record.CID + "\n");
    EXPECT_FALSE(LayoutHasV()) << "the borrowed key code was not given back";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
