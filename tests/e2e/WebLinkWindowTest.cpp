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
    ASSERT_TRUE(WaitUntil([&] { return Find<QToolBar>("TBar")->isEnabled(); }));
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

    emit form->myTray->messageClicked();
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
