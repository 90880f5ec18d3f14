// The web link as the real window runs it: started from the settings file, the clerk's question for a new
// web origin (a box, or in Fill Form mode a tray notification that opens it), the answer stored, and the
// card events and reads of the private smart-card stack handed on to a client.
#include <MainWindowFixture.h>

#include <LinkClient.h>

#include <ApiSettings.h>
#include <CardImage.h>
#include <VirtualCard.h>
#include <WebLinkHost.h>
#include <WebLinkServer.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <fstream>

namespace {

constexpr std::uint16_t Port = 47211; // the default; each test has its own network namespace

class WebLinkWindowTest : public MainWindowTest {
protected:
    void WriteSettings(const std::string& text) { std::ofstream(SettingsFile(), std::ios::binary) << text; }

    QMessageBox* WaitForQuestion() {
        WaitUntil([&] { return form->WebLink().Question() != nullptr && form->WebLink().Question()->isVisible(); });
        return form->WebLink().Question();
    }
};

TEST_F(WebLinkWindowTest, OffUnlessTheSettingsSwitchItOn) {
    OpenWindow();
    EXPECT_FALSE(form->WebLink().Running());
    LinkClient client;
    client.Open(Port);
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_FALSE(client.connected);
}

TEST_F(WebLinkWindowTest, TheClerkAllowsAnOriginAndItGetsTheCardsOfTheReader) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    WriteSettings("[MAIN]\r\nAUTORUN=1\r\n[API]\r\nENABLED=1\r\n");
    OpenWindow();
    ASSERT_TRUE(form->WebLink().Running());
    EXPECT_TRUE(std::filesystem::exists(SettingsFile().parent_path() / "velunar-api.token"));

    const QString origin = QStringLiteral("https://his.example.go.th");
    LinkClient client(origin);
    client.Open(Port);
    ASSERT_TRUE(client.WaitForType(QStringLiteral("consent-pending")));
    QMessageBox* question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), WebLinkHost::QuestionText(origin));
    EXPECT_TRUE(question->text().contains(QStringLiteral("ขอรับข้อมูลบัตรประชาชน")));
    EXPECT_TRUE(question->text().contains(QStringLiteral("asks to receive ID card data")));
    EXPECT_EQ(question->defaultButton()->objectName(), QStringLiteral("webLinkDeny")) << "Enter gives nothing away";
    QDir().mkpath(QStringLiteral("screenshots"));
    question->grab().save(QStringLiteral("screenshots/web-link-question.png"));
    question->findChild<QPushButton*>(QStringLiteral("webLinkAllow"))->click();
    ASSERT_TRUE(client.WaitForType(QStringLiteral("hello")));
    EXPECT_EQ(LoadApiSettings(SettingsFile()).Allow, std::vector<std::string>{"https://his.example.go.th"});

    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(client.WaitForType(QStringLiteral("card"), 10s));
    EXPECT_EQ(client.First(QStringLiteral("card-inserted")).value(QStringLiteral("reader")).toString(), Reader0);
    const QJsonObject read = client.First(QStringLiteral("card"));
    EXPECT_EQ(read.value(QStringLiteral("reader")).toString(), Reader0);
    EXPECT_EQ(read.value(QStringLiteral("data")).toObject().value(QStringLiteral("cid")).toString(),
              QStringLiteral("1103700123458"));

    // Read again on the client's request, as the read button would.
    ASSERT_TRUE(WaitUntil([&] { return Find<QToolBar>("toolBar")->isEnabled(); }));
    client.Send(QStringLiteral(R"({"type":"read"})"));
    ASSERT_TRUE(WaitUntil([&] { return client.Count(QStringLiteral("card")) == 2; }, 10s));

    card.Remove();
    // The window has seen the card go: the link's last word is its removal, and it keeps nothing.
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    ASSERT_TRUE(WaitUntil([&] { return client.Types().back() == QStringLiteral("card-removed"); }));
    EXPECT_FALSE(form->WebLink().Server().HoldsCardData());
    EXPECT_EQ(client.Count(QStringLiteral("error")), 0);
}

TEST_F(WebLinkWindowTest, InFillFormModeTheQuestionWaitsForTheTrayNotification) {
    WriteSettings("[API]\r\nENABLED=1\r\nALLOW=http://127.0.0.1:8000\r\n");
    OpenWindow();
    form->WebLink().FillFormActive = [] { return true; };

    LinkClient client(QStringLiteral("http://other.example:3000"));
    client.Open(Port);
    ASSERT_TRUE(client.WaitForType(QStringLiteral("consent-pending")));
    RunFor(300ms);
    EXPECT_EQ(form->WebLink().Question(), nullptr) << "no box takes the focus from the clerk's form";

    emit form->trayIcon->messageClicked();
    QMessageBox* question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("webLinkDeny"))->click();
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.closeCode, LinkCloseCode::OriginDenied);
    const ApiSettings stored = LoadApiSettings(SettingsFile());
    EXPECT_EQ(stored.Deny, std::vector<std::string>{"http://other.example:3000"});
    EXPECT_EQ(stored.Allow, std::vector<std::string>{"http://127.0.0.1:8000"}) << "the other list stays";
}

} // namespace

// A page that asks for a read on every card-inserted and every 50 ms never takes a card from the clerk:
// cards go into both readers in turn, and each insertion (Automatic mode) or press of the read button
// (Manual mode) gives one line in Data.txt with its photograph, while the page gets every card.
class PagesReadTest : public WebLinkWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PagesReadTest, APageReadingAllTheTimeNeverTakesTheClerksCard) {
    const bool automatic = GetParam();
    PcscdProcess pcscd;
    pcscd.Start();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    WriteSettings(std::string("[MAIN]\r\nAUTORUN=") + (automatic ? "1" : "0") +
                  "\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nCIDSTYLE=0\r\nREADDELAY=50\r\nPHOTODELAY=50\r\nPATH=" +
                  data.path().toStdString() + "\r\n[API]\r\nENABLED=1\r\nALLOW=https://his.example.go.th\r\n");
    OpenWindow();
    ASSERT_EQ(form->RunMode(), automatic ? 1 : 0);

    LinkClient page(QStringLiteral("https://his.example.go.th"));
    const QString read = QStringLiteral(R"({"type":"read"})");
    page.OnMessage = [&](const QJsonObject& message) {
        if (message.value(QStringLiteral("type")).toString() == QStringLiteral("card-inserted"))
            page.Send(read);
    };
    page.Open(Port);
    ASSERT_TRUE(page.WaitForType(QStringLiteral("hello")));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { page.Send(read); });
    poll.start(50);

    CardPerson other = DemoPerson();
    other.cid = std::string("310010012345") + CidCheckDigit("310010012345");
    other.thaiName = {"นาง", "อื่น", "", "ทดลอง"};
    const CardPerson people[] = {DemoPerson(), other};
    const QString folder = data.path() + QStringLiteral("/VELUNAR/");
    const auto logLines = [&] {
        QFile log(folder + QStringLiteral("Data.txt"));
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst(); // the header
        return lines;
    };
    const QString readers[] = {Reader0, QStringLiteral("Virtual PCD 00 01")};
    std::vector<std::string> inserted;
    for (int i = 0; i < 4; ++i) {
        const CardPerson& person = people[i % 2];
        SCOPED_TRACE("card " + std::to_string(i) + " in " + readers[(i / 2) % 2].toStdString());
        VirtualCard card(CardKind::ThaiT0, BuildCardImage(person),
                         static_cast<std::uint16_t>(VpcdFirstPort + (i / 2) % 2));
        ASSERT_TRUE(card.Insert());
        inserted.push_back(person.cid);
        if (!automatic) {
            // The press, whether or not the page's read of the card is under way.
            auto* button = Find<QPushButton>("readButton");
            ASSERT_TRUE(WaitUntil(
                [&] { return button->isEnabled() && form->Session->HoldsCard(readers[(i / 2) % 2].toStdString()); },
                8s));
            button->click();
        }
        ASSERT_TRUE(WaitUntil(
            [&] { return logLines().size() == i + 1 && !form->ReadInProgress() && form->Outputs().Idle(); }, 10s))
            << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(logLines().back().contains(QString::fromStdString(person.cid)));
        EXPECT_TRUE(QFile::exists(folder + QString::fromStdString(person.cid) + QStringLiteral(".jpg")));
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const QJsonObject& m : page.messages)
                    if (m.value(QStringLiteral("type")).toString() == QStringLiteral("card") &&
                        m.value(QStringLiteral("data")).toObject().value(QStringLiteral("cid")).toString() ==
                            QString::fromStdString(person.cid) &&
                        m.value(QStringLiteral("reader")).toString() == readers[(i / 2) % 2])
                        return true;
                return false;
            },
            5s))
            << "the page gets the card";
        RunFor(300ms); // the page keeps asking while the card is in
        card.Remove();
        // The page goes on asking with no card in: its last message may be the error that says so.
        ASSERT_TRUE(WaitUntil([&] { return page.Count(QStringLiteral("card-removed")) > 0; }, 5s));
        page.messages.clear();
    }
    poll.stop();
    RunFor(500ms);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].contains(QString::fromStdString(inserted[static_cast<std::size_t>(i)]))) << i;
    EXPECT_FALSE(Log().join(QLatin1Char('\n')).contains(QStringLiteral("failed")))
        << Log().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, PagesReadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Automatic" : "Manual";
                         });
