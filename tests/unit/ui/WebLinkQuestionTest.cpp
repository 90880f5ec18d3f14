// The clerk's question about a web origin, as WebLinkHost opens it: what it says, in words written here,
// and that it goes away unanswered when the site that asked has gone.
#include <EventLoopWait.h>
#include <LinkClient.h>

#include <ApiSettings.h>
#include <WebLinkHost.h>
#include <WebLinkServer.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class WebLinkQuestionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Owned by the window, as in the program.
        host = new WebLinkHost(window, settingsPath, tray);
        host->FillFormActive = [] { return false; };
        ASSERT_TRUE(host->Server().Listen(0));
    }

    QMessageBox* WaitForQuestion() {
        WaitUntil([&] { return host->Question() != nullptr && host->Question()->isVisible(); });
        return host->Question();
    }

    QTemporaryDir folder;
    std::filesystem::path settingsPath = std::filesystem::path(folder.path().toStdString()) / "velunar.INI";
    QWidget window;
    QSystemTrayIcon tray;
    WebLinkHost* host = nullptr;
};

TEST_F(WebLinkQuestionTest, TheQuestionNamesTheOriginAsPlainText) {
    struct Case {
        QString origin;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("https://his.example.go.th"),
         {QStringLiteral("เว็บไซต์ https://his.example.go.th ขอรับข้อมูลบัตรประชาชน"),
          QStringLiteral("The web site https://his.example.go.th asks to receive ID card data.")}},
        // A program can send any Origin: markup in it is shown as the characters it is.
        {QStringLiteral("https://<b>IT</b>.example<br>Approved by IT"),
         {QStringLiteral("The web site https://<b>it</b>.example<br>approved by it asks to receive ID card data.")}},
        // Our own extension by its fixed ID; any other, whatever it calls itself, as unknown.
        {QStringLiteral("chrome-extension://kialeglolphonimcgedbmfiekiiidpnc"),
         {QStringLiteral("ส่วนขยายของเบราว์เซอร์ของ VELUNAR (chrome-extension://kialeglolphonimcgedbmfiekiiidpnc)"),
          QStringLiteral("VELUNAR's own browser extension (chrome-extension://kialeglolphonimcgedbmfiekiiidpnc) asks "
                         "to receive ID card data."),
          QStringLiteral("Allow this extension to receive ID card data?")}},
        {QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop"),
         {QStringLiteral("ส่วนขยายของเบราว์เซอร์ที่ไม่รู้จัก chrome-extension://abcdefghijklmnopabcdefghijklmnop"),
          QStringLiteral("An unknown browser extension, chrome-extension://abcdefghijklmnopabcdefghijklmnop, asks to "
                         "receive ID card data."),
          QStringLiteral("Allow this extension to receive ID card data?")}},
        {QStringLiteral("moz-extension://0b9f6a5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b"),
         {QStringLiteral("An unknown browser extension, moz-extension://0b9f6a5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b, asks"),
          QStringLiteral("VELUNAR cannot tell whether this is its own.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        LinkClient client(c.origin);
        client.Open(host->Server().Port());
        QMessageBox* question = WaitForQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->textFormat(), Qt::PlainText);
        for (const QString& words : c.words)
            EXPECT_TRUE(question->text().contains(words)) << question->text().toStdString();
        question->findChild<QPushButton*>(QStringLiteral("webLinkDeny"))->click();
        ASSERT_TRUE(client.WaitClosed());
    }
}

TEST_F(WebLinkQuestionTest, AQuestionWhoseSiteHasGoneClosesUnanswered) {
    LinkClient first(QStringLiteral("https://gone.example")), second(QStringLiteral("https://stays.example"));
    first.Open(host->Server().Port());
    ASSERT_TRUE(first.WaitForType(QStringLiteral("consent-pending")));
    second.Open(host->Server().Port());
    ASSERT_TRUE(second.WaitForType(QStringLiteral("consent-pending")));
    QMessageBox* question = WaitForQuestion();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->text().contains(QStringLiteral("https://gone.example")));

    first.Close();
    // The next site is asked in its place.
    ASSERT_TRUE(WaitUntil([&] {
        return host->Question() != nullptr &&
               host->Question()->text().contains(QStringLiteral("https://stays.example"));
    }));
    EXPECT_TRUE(host->Server().Allowed().empty());
    EXPECT_TRUE(host->Server().Denied().empty());
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "no answer was stored";

    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return host->Question() == nullptr; }));
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

// An allowed list that no longer fits in its setting: the clerk's new answer holds for this run, and the
// log says so once; the stored list is left as it was.
TEST_F(WebLinkQuestionTest, AnAllowBeyondAFullListHoldsForThisRunAndIsLoggedOnce) {
    ApiSettings full;
    const std::string name(220, 'h');
    while (JoinOriginList(full.Allow).size() + 2 * name.size() < SettingsFile::MaxTextLength)
        full.Allow.push_back("https://" + std::to_string(full.Allow.size()) + "." + name + ".example");
    // The last one fills the line to the last byte.
    const std::size_t rest = SettingsFile::MaxTextLength - JoinOriginList(full.Allow).size() - 1;
    full.Allow.push_back("https://" + std::string(rest - 16, 'p') + ".example");
    ASSERT_EQ(JoinOriginList(full.Allow).size(), SettingsFile::MaxTextLength);
    ASSERT_TRUE(SaveApiSettings(settingsPath, full).Ok);
    host->Server().SetOrigins(LoadApiSettings(settingsPath).Allow, {});
    std::vector<QString> log;
    host->Log = [&](const QString& line) { log.push_back(line); };

    for (const QString& origin :
         {QStringLiteral("https://one.example.org"), QStringLiteral("https://two.example.org")}) {
        SCOPED_TRACE(origin.toStdString());
        LinkClient client(origin);
        client.Open(host->Server().Port());
        QMessageBox* question = WaitForQuestion();
        ASSERT_NE(question, nullptr);
        question->findChild<QPushButton*>(QStringLiteral("webLinkAllow"))->click();
        ASSERT_TRUE(client.WaitForType(QStringLiteral("hello")));
        ASSERT_TRUE(WaitUntil([&] { return host->Question() == nullptr; }));
    }
    const std::vector<std::string>& allowed = host->Server().Allowed();
    EXPECT_EQ(allowed.size(), full.Allow.size() + 2);
    EXPECT_EQ(allowed.back(), "https://two.example.org");
    EXPECT_EQ(LoadApiSettings(settingsPath).Allow, full.Allow);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front(), QStringLiteral("Web link: the list of allowed sites is full; sites allowed from now on stay "
                                          "allowed until VELUNAR closes."));
}

} // namespace

// The ID the question trusts is the one Chrome derives from the extension's manifest key: the first 32 hex
// digits of the key's SHA-256, written with the letters a to p.
TEST(OwnExtensionTest, TheFixedIdIsTheOneTheManifestKeyGives) {
    QFile manifest(QStringLiteral(VELUNAR_EXTENSION_MANIFEST));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QByteArray key = QByteArray::fromBase64(
        QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("key")).toString().toLatin1());
    ASSERT_FALSE(key.isEmpty());
    QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    for (char& c : id)
        c = static_cast<char>('a' + QByteArray(1, c).toInt(nullptr, 16));
    EXPECT_EQ("chrome-extension://" + id.toStdString(), OwnExtensionOrigin);
}
