#include "LinkClient.h"

#include <ApiSettings.h>
#include <WebLinkServer.h>

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string Token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QString Allowed = QStringLiteral("http://127.0.0.1:8000");
const QString Denied = QStringLiteral("https://denied.example");

QJsonObject SomeData() {
    return {{QStringLiteral("cid"), QStringLiteral("1103700123459")}};
}

class WebLinkServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetToken(Token);
        server.SetOrigins({Allowed.toStdString()}, {Denied.toStdString()});
        server.OnConsentNeeded = [this](const std::string& origin) { asked.push_back(origin); };
        server.OnOriginDecided = [this](const std::string& origin, bool allowed) {
            decided.emplace_back(origin, allowed);
        };
        server.OnReadRequested = [this] { ++readRequests; };
        server.OnConsentWithdrawn = [this](const std::string& origin) { withdrawn.push_back(origin); };
        server.OnLog = [this](const std::string& line) { log.push_back(line); };
        server.SetClock([this] { return now; });
        ASSERT_TRUE(server.Listen(0)) << server.ErrorText().toStdString();
        port = server.Port();
    }

    // A local program that presents the token and has been greeted.
    std::unique_ptr<LinkClient> Program() {
        auto client = std::make_unique<LinkClient>();
        EXPECT_TRUE(client->OpenAndWait(port));
        client->Send(QStringLiteral(R"({"type":"auth","token":"%1"})").arg(QString::fromStdString(Token)));
        EXPECT_TRUE(client->WaitForType(QStringLiteral("hello")));
        return client;
    }

    WebLinkServer server;
    std::uint16_t port = 0;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, bool>> decided;
    std::vector<std::string> withdrawn;
    std::vector<std::string> log;
    int readRequests = 0;
    std::chrono::steady_clock::time_point now; // the server's clock, moved on by the tests
};

// A client of the given origin that waits for the clerk.
// What runs a command as user nobody (we are root).
QStringList AsNobody() {
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
            QStringLiteral("--clear-groups")};
}

std::unique_ptr<LinkClient> Waiter(std::uint16_t port, const QString& origin) {
    auto client = std::make_unique<LinkClient>(origin);
    client->Open(port);
    EXPECT_TRUE(client->WaitForType(QStringLiteral("consent-pending"))) << origin.toStdString();
    return client;
}

// The close code of a client of the given origin turned away at once, with nothing said to it; -1 if it stays.
int TurnedAwayWith(std::uint16_t port, const QString& origin) {
    LinkClient client(origin);
    client.Open(port);
    EXPECT_TRUE(WaitUntil([&] { return client.closed || !client.messages.empty(); })) << origin.toStdString();
    if (!client.closed)
        return -1;
    EXPECT_TRUE(client.messages.empty()) << origin.toStdString();
    return client.closeCode;
}

TEST_F(WebLinkServerTest, ALocalProgramMustPresentTheToken) {
    struct Case {
        const char* what;
        const char* firstMessage; // nullptr: says nothing
        bool served;
    };
    const Case cases[] = {
        {"no message at all", nullptr, false},
        {"a wrong token", R"({"type":"auth","token":"0123"})", false},
        {"the token one character short", nullptr, false},
        {"another message first", R"({"type":"read"})", false},
        {"garbage first", "token please", false},
        {"the right token", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkClient client;
        ASSERT_TRUE(client.OpenAndWait(port));
        if (c.firstMessage != nullptr && *c.firstMessage != '\0')
            client.Send(QString::fromUtf8(c.firstMessage));
        if (std::string(c.what) == "the token one character short")
            client.Send(QStringLiteral(R"({"type":"auth","token":"%1"})")
                            .arg(QString::fromStdString(Token.substr(0, Token.size() - 1))));
        if (c.served) {
            client.Send(QStringLiteral(R"({"type":"auth","token":"%1"})").arg(QString::fromStdString(Token)));
            ASSERT_TRUE(client.WaitForType(QStringLiteral("hello")));
            const QJsonObject hello = client.First(QStringLiteral("hello"));
            EXPECT_EQ(hello.value(QStringLiteral("version")).toInt(), 2);
            EXPECT_TRUE(hello.value(QStringLiteral("reader")).isNull());
            EXPECT_EQ(hello.value(QStringLiteral("card")).toString(), QStringLiteral("absent"));
            RunFor(1500ms); // past the token wait: a served program stays
            EXPECT_FALSE(client.closed);
        } else {
            ASSERT_TRUE(client.WaitClosed(3s));
            EXPECT_EQ(client.closeCode, 4001);
            EXPECT_TRUE(client.messages.empty()) << client.raw.front().toStdString();
        }
    }
}

TEST_F(WebLinkServerTest, RefusesAnotherHostOrPathBeforeTheHandshake) {
    const QByteArray p = QByteArray::number(port);
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"127.0.0.1:" + p, "HTTP/1.1 101"},
        {"localhost:" + p, "HTTP/1.1 101"},
        {"LocalHost:" + p, "HTTP/1.1 101"},
        {"rebound.example:" + p, "HTTP/1.1 403"},
        {"127.0.0.1.nip.example:" + p, "HTTP/1.1 403"},
        {"127.0.0.1:" + QByteArray::number(port + 1), "HTTP/1.1 403"},
        {"127.0.0.1", "HTTP/1.1 403"},
        {"", "HTTP/1.1 403"},
    };
    for (const auto& [host, status] : cases)
        EXPECT_TRUE(RawHandshake(QStringLiteral("127.0.0.1"), port, host).startsWith(status)) << host.toStdString();
    EXPECT_TRUE(RawHandshake(QStringLiteral("127.0.0.1"), port, "127.0.0.1:" + p, "/other").startsWith("HTTP/1.1 404"));

    // Whoever reads the head after us might take the other Host, or none.
    const std::pair<const char*, QByteArray> heads[] = {
        {"no Host", "GET / HTTP/1.1\r\n" + HandshakeLines + "\r\n"},
        {"the same Host twice",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n" + HandshakeLines + "\r\n"},
        {"an allowed Host and another", "GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n" + HandshakeLines +
                                            "host: rebound.example:" + p + "\r\n\r\n"},
        // Ended, but too short to be a request line: answered at once, not after the head's wait.
        {"a request line cut short", "GET / H\r\n\r\n"},
        {"a plain GET without the upgrade", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n"},
    };
    for (const auto& [what, head] : heads)
        EXPECT_TRUE(RawRequest(QStringLiteral("127.0.0.1"), port, head).startsWith("HTTP/1.1 400")) << what;
    EXPECT_EQ(server.ClientCount(), 0) << "refused requests never become clients";
}

TEST_F(WebLinkServerTest, ListensOnTheLoopbackAddressOnly) {
    // Every 127/8 address reaches this machine; a server on all addresses would answer this one too.
    EXPECT_TRUE(RawHandshake(QStringLiteral("127.0.0.2"), port, "127.0.0.1:" + QByteArray::number(port))
                    .startsWith("not connected"));
}

// "localhost" may lead to [::1] first: the link holds the same port there, so that no other program can answer
// in its name while it runs, and serves what comes.
TEST_F(WebLinkServerTest, HoldsTheSamePortOnTheIPv6LoopbackToo) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback here";
    probe.close();
    QTcpServer squatter;
    EXPECT_FALSE(squatter.listen(QHostAddress::LocalHostIPv6, port)) << "another program took [::1]:" << port;
    EXPECT_TRUE(
        RawHandshake(QStringLiteral("::1"), port, "localhost:" + QByteArray::number(port)).startsWith("HTTP/1.1 101"));
}

TEST_F(WebLinkServerTest, AMessageOverFourKibibytesClosesTheClient) {
    // In one frame, and in continuation frames none of which is over the limit by itself.
    for (const quint64 frameSize : {quint64{1} << 20, quint64{1000}}) {
        SCOPED_TRACE(frameSize);
        auto client = Program();
        client->SetFrameSize(frameSize);
        client->Send(QString(4096, QLatin1Char('x')));
        ASSERT_TRUE(client->WaitForType(QStringLiteral("error")));
        EXPECT_FALSE(client->closed) << "4096 bytes are allowed";
        client->Send(QString(4097, QLatin1Char('x')));
        ASSERT_TRUE(client->WaitClosed());
        EXPECT_EQ(client->closeCode, 1009);
        ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 0; }));
    }
}

TEST_F(WebLinkServerTest, MalformedJsonGetsAnErrorAndTheClientStays) {
    auto client = Program();
    const QString bad[] = {QStringLiteral("{not json"), QStringLiteral("[1,2]"), QStringLiteral("\"read\""),
                           QStringLiteral(R"({"type":"shout"})")};
    for (const QString& text : bad)
        client->Send(text);
    ASSERT_TRUE(WaitUntil([&] { return client->Count(QStringLiteral("error")) == 4; }));
    EXPECT_TRUE(
        client->messages[1].value(QStringLiteral("message")).toString().startsWith(QStringLiteral("malformed JSON")));
    EXPECT_TRUE(
        client->messages[2].value(QStringLiteral("message")).toString().startsWith(QStringLiteral("malformed JSON")));
    EXPECT_TRUE(
        client->messages[3].value(QStringLiteral("message")).toString().startsWith(QStringLiteral("malformed JSON")));
    EXPECT_EQ(client->messages[4].value(QStringLiteral("message")).toString(), QStringLiteral("unknown message type"));
    EXPECT_FALSE(client->closed);
}

TEST_F(WebLinkServerTest, ThirtyTwoClientsAtMost) {
    std::vector<std::unique_ptr<LinkClient>> clients;
    for (int i = 0; i < WebLinkServer::MaxClients; ++i)
        clients.push_back(Program());
    LinkClient extra;
    extra.Open(port);
    ASSERT_TRUE(extra.WaitClosed());
    EXPECT_EQ(extra.closeCode, 4029);
    EXPECT_EQ(server.ClientCount(), 32);
    for (const auto& c : clients)
        EXPECT_FALSE(c->closed);
    clients.front()->Close();
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 31; }));
    auto again = Program();
    EXPECT_FALSE(again->closed) << "a place that comes free can be taken";
}

TEST_F(WebLinkServerTest, CardDataLivesOnlyWhileTheCardIsIn) {
    auto early = Program();
    server.CardInserted("Reader A");
    ASSERT_TRUE(early->WaitForType(QStringLiteral("card-inserted")));
    EXPECT_EQ(early->First(QStringLiteral("card-inserted")).value(QStringLiteral("reader")).toString(),
              QStringLiteral("Reader A"));
    server.CardRead("Reader A", SomeData());
    server.PhotoRead("Reader A", "1103700123459", {0xFF, 0xD8, 0xFF, 0x00, 0x01});
    ASSERT_TRUE(early->WaitForType(QStringLiteral("photo")));
    const QJsonObject card = early->First(QStringLiteral("card"));
    EXPECT_EQ(card.value(QStringLiteral("reader")).toString(), QStringLiteral("Reader A"));
    EXPECT_EQ(card.value(QStringLiteral("data")).toObject(), SomeData());
    const QJsonObject photo = early->First(QStringLiteral("photo"));
    EXPECT_EQ(photo.value(QStringLiteral("cid")).toString(), QStringLiteral("1103700123459"));
    EXPECT_EQ(photo.value(QStringLiteral("jpeg")).toString(), QStringLiteral("/9j/AAE="));

    // A client that comes while the card is in gets it at once.
    auto during = Program();
    ASSERT_TRUE(during->WaitForType(QStringLiteral("photo")));
    EXPECT_EQ(during->Types(),
              (std::vector<QString>{QStringLiteral("hello"), QStringLiteral("card"), QStringLiteral("photo")}));
    EXPECT_EQ(during->First(QStringLiteral("hello")).value(QStringLiteral("card")).toString(),
              QStringLiteral("present"));
    EXPECT_EQ(during->First(QStringLiteral("hello")).value(QStringLiteral("reader")).toString(),
              QStringLiteral("Reader A"));

    server.CardRemoved("Reader A");
    ASSERT_TRUE(early->WaitForType(QStringLiteral("card-removed")));
    ASSERT_TRUE(during->WaitForType(QStringLiteral("card-removed")));
    EXPECT_FALSE(server.HoldsCardData());
    // A read that finishes after the removal is dropped, not sent and not kept.
    server.CardRead("Reader A", SomeData());
    server.PhotoRead("Reader A", "1103700123459", {0xFF, 0xD8});
    EXPECT_FALSE(server.HoldsCardData());

    auto late = Program();
    RunFor(300ms);
    EXPECT_EQ(late->Types(), std::vector<QString>{QStringLiteral("hello")});
    EXPECT_EQ(late->First(QStringLiteral("hello")).value(QStringLiteral("card")).toString(), QStringLiteral("absent"));
    EXPECT_EQ(early->Count(QStringLiteral("card")), 1);
    EXPECT_EQ(during->Count(QStringLiteral("card")), 1);
}

TEST_F(WebLinkServerTest, ReadRequestsAndFailures) {
    auto client = Program();
    client->Send(QStringLiteral(R"({"type":"read"})"));
    ASSERT_TRUE(client->WaitForType(QStringLiteral("error")));
    EXPECT_EQ(client->First(QStringLiteral("error")).value(QStringLiteral("message")).toString(),
              QStringLiteral("no card in the reader"));
    EXPECT_EQ(readRequests, 0);

    server.CardInserted("Reader A");
    client->Send(QStringLiteral(R"({"type":"read"})"));
    ASSERT_TRUE(WaitUntil([&] { return readRequests == 1; }));
    server.ReadFailed("the card was pulled out");
    ASSERT_TRUE(WaitUntil([&] { return client->Count(QStringLiteral("error")) == 2; }));
    EXPECT_EQ(client->messages.back().value(QStringLiteral("message")).toString(),
              QStringLiteral("the card was pulled out"));
    EXPECT_EQ(client->Count(QStringLiteral("card")), 0);
}

TEST_F(WebLinkServerTest, OriginsAllowedDeniedAndAskedFor) {
    LinkClient allowed(Allowed + QLatin1Char('/'));
    allowed.Open(port);
    ASSERT_TRUE(allowed.WaitForType(QStringLiteral("hello")));

    for (const QString& origin : {Denied, QStringLiteral("HTTPS://Denied.example"), QStringLiteral("null")}) {
        LinkClient denied(origin);
        denied.Open(port);
        ASSERT_TRUE(denied.WaitClosed());
        EXPECT_EQ(denied.closeCode, 4003) << origin.toStdString();
        EXPECT_TRUE(denied.messages.empty());
    }

    const QString unknown = QStringLiteral("https://his.example.go.th");
    LinkClient first(unknown), second(unknown);
    first.Open(port);
    second.Open(port);
    ASSERT_TRUE(first.WaitForType(QStringLiteral("consent-pending")));
    ASSERT_TRUE(second.WaitForType(QStringLiteral("consent-pending")));
    EXPECT_EQ(asked, std::vector<std::string>{"https://his.example.go.th"}) << "asked once per origin";

    server.CardInserted("Reader A");
    server.CardRead("Reader A", SomeData());
    first.Send(QStringLiteral(R"({"type":"read"})"));
    ASSERT_TRUE(allowed.WaitForType(QStringLiteral("card")));
    ASSERT_TRUE(first.WaitForType(QStringLiteral("error")));
    EXPECT_EQ(first.Types(), (std::vector<QString>{QStringLiteral("consent-pending"), QStringLiteral("error")}))
        << "nothing of the card while waiting";
    EXPECT_EQ(second.Types(), std::vector<QString>{QStringLiteral("consent-pending")});
    EXPECT_EQ(readRequests, 0);

    server.Decide(unknown.toStdString(), true);
    ASSERT_TRUE(first.WaitForType(QStringLiteral("card")));
    ASSERT_TRUE(second.WaitForType(QStringLiteral("card")));
    EXPECT_EQ(second.Types(), (std::vector<QString>{QStringLiteral("consent-pending"), QStringLiteral("hello"),
                                                    QStringLiteral("card")}));
    EXPECT_EQ(decided, (std::vector<std::pair<std::string, bool>>{{"https://his.example.go.th", true}}));
    EXPECT_EQ(server.Allowed(), (std::vector<std::string>{"http://127.0.0.1:8000", "https://his.example.go.th"}));
    EXPECT_TRUE(server.PendingOrigins().empty());

    LinkClient refused(QStringLiteral("http://other.example:3000"));
    refused.Open(port);
    ASSERT_TRUE(refused.WaitForType(QStringLiteral("consent-pending")));
    server.Decide("http://other.example:3000", false);
    ASSERT_TRUE(refused.WaitClosed());
    EXPECT_EQ(refused.closeCode, 4003);
    EXPECT_EQ(server.Denied(), (std::vector<std::string>{"https://denied.example", "http://other.example:3000"}));
    LinkClient again(QStringLiteral("http://other.example:3000"));
    again.Open(port);
    ASSERT_TRUE(again.WaitClosed());
    EXPECT_EQ(again.closeCode, 4003) << "the answer is remembered";
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(WebLinkServerTest, OnlyProgramsOfTheSameUserAreServed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const QByteArray p = QByteArray::number(port);
    // A raw handshake from bash, with an Origin the link allows: the Origin proves nothing of its sender.
    const QByteArray head =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: " + Allowed.toUtf8() + "\r\n" + HandshakeLines + "\r\n";
    const QString script = QStringLiteral(
        R"(exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 3; printf '%s' "$2" >&3; IFS= read -r line <&3; printf '%s' "$line")");
    struct Case {
        const char* who;
        QStringList before; // what runs bash as that user
        QByteArray status;  // nothing: closed at accept, unanswered
    };
    const Case cases[] = {
        {"this user", {}, "HTTP/1.1 101"},
        {"nobody", AsNobody(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        log.clear();
        QStringList command = c.before;
        command << QStringLiteral("bash") << QStringLiteral("-c") << script << QStringLiteral("bash")
                << QString::fromLatin1(p) << QString::fromLatin1(head);
        QProcess client;
        client.start(command.takeFirst(), command);
        ASSERT_TRUE(WaitUntil([&] { return client.state() == QProcess::NotRunning; }));
        const QByteArray answer = client.readAllStandardOutput();
        if (c.status.isEmpty())
            EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
        else
            EXPECT_TRUE(answer.startsWith(c.status)) << client.readAllStandardError().toStdString();
        if (c.status.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log.front().find("user id 65534"), std::string::npos) << log.front();
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

// Another account's program that keeps connections open, sending nothing, holds no place: each is let go at
// accept, the clerk's client is served, and the flood is one line in the log.
TEST_F(WebLinkServerTest, AnotherUsersIdleConnectionsLeaveTheClerksPlacesFree) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    const int flood = WebLinkServer::MaxClients + 8;
    QStringList command = AsNobody();
    command << QStringLiteral("bash") << QStringLiteral("-c")
            << QStringLiteral(R"(for ((i = 0; i < $2; i++)); do exec {fd}<>"/dev/tcp/127.0.0.1/$1" || exit 3; done
                                 echo open; sleep 30)")
            << QStringLiteral("bash") << QString::number(port) << QString::number(flood);
    QProcess holder;
    holder.start(command.takeFirst(), command);
    ASSERT_TRUE(WaitUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 10s));
    ASSERT_EQ(holder.readLine().trimmed(), "open") << holder.readAllStandardError().toStdString();

    LinkClient clerks(Allowed);
    ASSERT_TRUE(clerks.OpenAndWait(port)) << "the clerk's client is served";
    EXPECT_TRUE(clerks.WaitForType(QStringLiteral("hello")));
    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
    RunFor(300ms);
    ASSERT_EQ(log.size(), 1u) << "one line for the whole flood";
    EXPECT_NE(log.front().find("user id 65534"), std::string::npos) << log.front();
    holder.kill();
    holder.waitForFinished(2000);
}

TEST_F(WebLinkServerTest, AConnectionWhoseUserCannotBeFoundIsRefused) {
    server.SetPeerAccountOf([](const LinkEndpoints&) { return std::optional<std::string>(); });
    EXPECT_TRUE(RawHandshake(QStringLiteral("127.0.0.1"), port, "127.0.0.1:" + QByteArray::number(port))
                    .startsWith("HTTP/1.1 403"));
    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("could not be found"), std::string::npos) << log.front();
    LinkClient client(Allowed);
    client.Open(port);
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(server.ClientCount(), 0);
}

TEST_F(WebLinkServerTest, ClientsWaitingForTheClerkTakeNoPlaceOfTheServed) {
    server.CardInserted("Reader A");
    server.CardRead("Reader A", SomeData());
    const QString unanswered = QStringLiteral("https://many.example");
    std::vector<std::unique_ptr<LinkClient>> waiting;
    for (int i = 0; i < WebLinkServer::MaxClients; ++i)
        waiting.push_back(Waiter(port, unanswered));
    EXPECT_EQ(asked, std::vector<std::string>{"https://many.example"});

    LinkClient allowed(Allowed);
    allowed.Open(port);
    ASSERT_TRUE(allowed.WaitForType(QStringLiteral("card")));
    EXPECT_EQ(allowed.Types(), (std::vector<QString>{QStringLiteral("hello"), QStringLiteral("card")}));
    auto program = Program();
    EXPECT_FALSE(program->closed);

    // One site cannot keep an unbounded number of sockets waiting either.
    LinkClient oneTooMany(unanswered);
    oneTooMany.Open(port);
    ASSERT_TRUE(oneTooMany.WaitClosed());
    EXPECT_EQ(oneTooMany.closeCode, LinkCloseCode::TooManyClients);
    for (const auto& c : waiting)
        EXPECT_FALSE(c->closed);
}

TEST_F(WebLinkServerTest, AnAllowedSiteGetsOnlyThePlacesThatAreFree) {
    std::vector<std::unique_ptr<LinkClient>> served;
    for (int i = 0; i < WebLinkServer::MaxClients - 1; ++i)
        served.push_back(Program());
    auto first = Waiter(port, QStringLiteral("https://two.example"));
    auto second = Waiter(port, QStringLiteral("https://two.example"));
    server.Decide("https://two.example", true);
    const auto settled = [](const LinkClient& c) { return c.closed || c.Count(QStringLiteral("hello")) > 0; };
    ASSERT_TRUE(WaitUntil([&] { return settled(*first) && settled(*second); }));
    EXPECT_EQ(first->closed + second->closed, 1) << "one place was free";
    const LinkClient& turnedAway = first->closed ? *first : *second;
    EXPECT_EQ(turnedAway.closeCode, LinkCloseCode::TooManyClients);
    EXPECT_EQ(turnedAway.Count(QStringLiteral("hello")), 0);
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == WebLinkServer::MaxClients; }));
}

// One site's many names (sub-domains are free to whoever owns the site) cannot fill the questions: it
// gets two waiting origins, and any other site is still asked.
TEST_F(WebLinkServerTest, OneSiteWithManyNamesCannotKeepAnotherSiteFromBeingAsked) {
    std::vector<std::unique_ptr<LinkClient>> waiting;
    for (int i = 0; i < WebLinkServer::MaxWaitingOriginsPerSite; ++i)
        waiting.push_back(Waiter(port, QStringLiteral("https://sub%1.attacker.com").arg(i)));
    for (int i = WebLinkServer::MaxWaitingOriginsPerSite; i < 8; ++i)
        EXPECT_EQ(TurnedAwayWith(port, QStringLiteral("https://sub%1.attacker.com").arg(i)),
                  LinkCloseCode::TooManyClients)
            << i;
    EXPECT_EQ(TurnedAwayWith(port, QStringLiteral("https://attacker.com:8443")), LinkCloseCode::TooManyClients)
        << "the port makes no other site";
    EXPECT_EQ(asked, (std::vector<std::string>{"https://sub0.attacker.com", "https://sub1.attacker.com"}));

    // go.th is a public suffix: two offices under it are two sites.
    waiting.push_back(Waiter(port, QStringLiteral("https://his.moph.go.th")));
    waiting.push_back(Waiter(port, QStringLiteral("https://www.dopa.go.th")));
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[2], "https://his.moph.go.th");
    EXPECT_EQ(asked[3], "https://www.dopa.go.th");

    // A waiting origin takes more of its own clients without a new question, up to the site's bound.
    for (int i = WebLinkServer::MaxWaitingOriginsPerSite; i < WebLinkServer::MaxWaitingPerSite; ++i)
        waiting.push_back(Waiter(port, QStringLiteral("https://sub%1.attacker.com").arg(i % 2)));
    EXPECT_EQ(TurnedAwayWith(port, QStringLiteral("https://sub0.attacker.com")), LinkCloseCode::TooManyClients);
    EXPECT_EQ(asked.size(), 4u);
    for (const auto& c : waiting)
        EXPECT_FALSE(c->closed);
}

TEST_F(WebLinkServerTest, ADeniedOrWithdrawnSiteIsNotAskedAgainAtOnce) {
    struct Case {
        const char* what;
        bool denied; // else its page leaves
    };
    for (const Case c : {Case{"denied", true}, Case{"withdrawn", false}}) {
        SCOPED_TRACE(c.what);
        // Origins of the site https://<what>.example.com.
        const auto origin = [&](const char* name) {
            return QStringLiteral("https://%1.%2.example.com").arg(QLatin1String(name), QLatin1String(c.what));
        };
        auto first = Waiter(port, origin("a"));
        const std::size_t questions = asked.size();
        if (c.denied) {
            server.Decide(origin("a").toStdString(), false);
        } else {
            first->Close();
            ASSERT_TRUE(WaitUntil([&] { return withdrawn.size() == 1; }));
        }
        ASSERT_TRUE(first->WaitClosed());

        // Its answer stands for that origin; the site's other origins are refused as too many, unasked.
        EXPECT_EQ(TurnedAwayWith(port, origin("a")),
                  c.denied ? LinkCloseCode::OriginDenied : LinkCloseCode::TooManyClients);
        EXPECT_EQ(TurnedAwayWith(port, origin("b")), LinkCloseCode::TooManyClients);
        now += WebLinkServer::AskAgainAfter - 1s;
        EXPECT_EQ(TurnedAwayWith(port, origin("c")), LinkCloseCode::TooManyClients);
        EXPECT_EQ(asked.size(), questions);
        const QString other = QStringLiteral("https://other-%1.example.org").arg(QLatin1String(c.what));
        auto otherWaiter = Waiter(port, other);
        EXPECT_EQ(asked.size(), questions + 1) << "another site is asked meanwhile";

        now += 1s;
        auto later = Waiter(port, origin("b"));
        EXPECT_EQ(asked.back(), origin("b").toStdString());
        server.Decide(origin("b").toStdString(), true);
        server.Decide(other.toStdString(), true);
        withdrawn.clear();
    }
}

TEST_F(WebLinkServerTest, AtMostSixtyFourSitesWaitForTheClerk) {
    std::vector<std::unique_ptr<LinkClient>> waiting;
    for (int i = 0; i < WebLinkServer::MaxWaitingSites; ++i)
        waiting.push_back(Waiter(port, QStringLiteral("https://site%1.example").arg(i)));
    EXPECT_EQ(asked.size(), 64u);

    EXPECT_EQ(TurnedAwayWith(port, QStringLiteral("https://extra.example")), LinkCloseCode::TooManyClients);
    auto sameSiteAgain = Waiter(port, QStringLiteral("https://site3.example"));
    auto sameSiteOtherName = Waiter(port, QStringLiteral("https://www.site3.example"));
    LinkClient allowed(Allowed);
    allowed.Open(port);
    ASSERT_TRUE(allowed.WaitForType(QStringLiteral("hello")));
    EXPECT_EQ(asked.size(), 65u);

    // A site that leaves makes room for another.
    waiting.front()->Close();
    ASSERT_TRUE(WaitUntil([&] { return withdrawn.size() == 1; }));
    auto extraAgain = Waiter(port, QStringLiteral("https://extra.example"));
    EXPECT_EQ(asked.back(), "https://extra.example");
}

TEST_F(WebLinkServerTest, TheNewestDenialsAreKept) {
    std::vector<std::string> deny;
    for (std::size_t i = 0; i < MaxDeniedOrigins; ++i)
        deny.push_back("https://denied" + std::to_string(i) + ".example");
    server.SetOrigins({}, deny);
    server.Decide("https://denied0.example", false);
    EXPECT_EQ(server.Denied().size(), MaxDeniedOrigins);
    EXPECT_EQ(server.Denied().front(), "https://denied1.example");
    EXPECT_EQ(server.Denied().back(), "https://denied0.example") << "denied again, it is the newest";
    server.Decide("https://new.example", false);
    EXPECT_EQ(server.Denied().size(), MaxDeniedOrigins);
    EXPECT_EQ(server.Denied().front(), "https://denied2.example");
    EXPECT_EQ(server.Denied().back(), "https://new.example");
}

TEST_F(WebLinkServerTest, ASiteWhoseClientsHaveAllLeftIsNoLongerAsked) {
    auto first = Waiter(port, QStringLiteral("https://frame-a.example"));
    auto second = Waiter(port, QStringLiteral("https://frame-a.example"));
    auto other = Waiter(port, QStringLiteral("https://frame-b.example"));
    EXPECT_EQ(server.PendingOrigins(),
              (std::vector<std::string>{"https://frame-a.example", "https://frame-b.example"}));

    first->Close();
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 2; }));
    EXPECT_EQ(server.PendingOrigins().size(), 2u) << "one of its clients still waits";
    EXPECT_TRUE(withdrawn.empty());
    second->Close();
    ASSERT_TRUE(WaitUntil([&] { return server.ClientCount() == 1; }));
    EXPECT_EQ(server.PendingOrigins(), std::vector<std::string>{"https://frame-b.example"});
    EXPECT_EQ(withdrawn, std::vector<std::string>{"https://frame-a.example"});
    EXPECT_TRUE(decided.empty()) << "leaving is no answer";
    EXPECT_EQ(server.Allowed(), std::vector<std::string>{"http://127.0.0.1:8000"});
    EXPECT_EQ(server.Denied(), std::vector<std::string>{"https://denied.example"});
}

TEST_F(WebLinkServerTest, AClientThatWaitsTooLongForTheClerkIsClosed) {
    server.SetConsentWait(300ms);
    auto program = Program();
    auto waiter = Waiter(port, QStringLiteral("https://slow.example"));
    ASSERT_TRUE(waiter->WaitClosed());
    EXPECT_EQ(waiter->closeCode, LinkCloseCode::ConsentTimeout);
    ASSERT_TRUE(WaitUntil([&] { return server.PendingOrigins().empty(); }));
    EXPECT_EQ(withdrawn, std::vector<std::string>{"https://slow.example"});
    EXPECT_FALSE(program->closed) << "a served client has no such limit";
}

TEST(OriginTest, NormalizedAndToldApartAsSiteOrExtension) {
    struct Case {
        const char* given;
        const char* normalized;
        bool extension;
    };
    const Case cases[] = {
        {" https://HIS.example.go.th/ ", "https://his.example.go.th", false},
        {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "chrome-extension://abcdefghijklmnopabcdefghijklmnop",
         true},
        {"moz-extension://0B9F6A5E-1C2D-4E3F-8A9B-0C1D2E3F4A5B", "moz-extension://0b9f6a5e-1c2d-4e3f-8a9b-0c1d2e3f4a5b",
         true},
        {"https://chrome-extension.example", "https://chrome-extension.example", false},
        {"http://127.0.0.1:8000", "http://127.0.0.1:8000", false},
        {"chrome-extension", "chrome-extension", false},
        {"null", "null", false},
        // Found by the [API] fuzzer: the blank before a trailing "/" stayed, and normalising again changed it.
        {"https://A.example /", "https://a.example", false},
        {"https://a.example/ \t/ ", "https://a.example", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeOrigin(c.given), c.normalized) << c.given;
        EXPECT_EQ(IsExtensionOrigin(c.given), c.extension) << c.given;
    }
}

TEST_F(WebLinkServerTest, AnExtensionInTheAllowedListIsServed) {
    server.SetOrigins({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "MOZ-EXTENSION://0b9f6a5e-1c2d"}, {});
    for (const QString& origin : {QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop"),
                                  QStringLiteral("moz-extension://0b9f6a5e-1c2d")}) {
        LinkClient client(origin);
        client.Open(port);
        EXPECT_TRUE(client.WaitForType(QStringLiteral("hello"))) << origin.toStdString();
    }
    EXPECT_TRUE(asked.empty());
}

// An allowed extension pairs and challenges the program; nobody else is handed the key or answered, and a nonce
// too short to be a challenge or too long to be one is refused.
TEST_F(WebLinkServerTest, OnlyAnAllowedExtensionPairsAndIsAnswered) {
    const std::string key(64, 'a');
    server.SetExtensionKey(key);
    const QString extension = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop");
    server.SetOrigins({extension.toStdString(), Allowed.toStdString()}, {});
    const QString nonce = QStringLiteral("0123456789abcdef0123");
    const auto last = [](LinkClient& c) { return c.messages.back(); };

    LinkClient paired(extension);
    ASSERT_TRUE(paired.OpenAndWait(port));
    ASSERT_TRUE(paired.WaitForType(QStringLiteral("hello")));
    EXPECT_EQ(paired.messages.front().value(QStringLiteral("version")).toInt(), 2);
    paired.Send(QStringLiteral(R"({"type":"pair"})"));
    ASSERT_TRUE(paired.WaitForType(QStringLiteral("key")));
    EXPECT_EQ(last(paired).value(QStringLiteral("key")).toString().toStdString(), key);
    paired.Send(QStringLiteral(R"({"type":"prove","nonce":"%1"})").arg(nonce));
    ASSERT_TRUE(paired.WaitForType(QStringLiteral("proof")));
    EXPECT_EQ(last(paired).value(QStringLiteral("mac")).toString().toStdString(),
              WebLinkServer::ProofOf(key, nonce.toStdString()));
    EXPECT_NE(WebLinkServer::ProofOf(key, nonce.toStdString()), WebLinkServer::ProofOf(key, "0123456789abcdef0124"));
    EXPECT_NE(WebLinkServer::ProofOf(key, nonce.toStdString()),
              WebLinkServer::ProofOf(std::string(64, 'b'), nonce.toStdString()));
    for (const QString& bad : {QString(15, QLatin1Char('x')), QString(129, QLatin1Char('x'))}) {
        paired.Send(QStringLiteral(R"({"type":"prove","nonce":"%1"})").arg(bad));
        ASSERT_TRUE(WaitUntil([&] { return last(paired).value(QStringLiteral("type")) == QStringLiteral("error"); }));
        paired.messages.pop_back();
    }

    LinkClient page(Allowed);
    ASSERT_TRUE(page.OpenAndWait(port));
    ASSERT_TRUE(page.WaitForType(QStringLiteral("hello")));
    auto program = Program();
    for (LinkClient* other : {&page, program.get()}) {
        for (const QString& ask :
             {QStringLiteral(R"({"type":"pair"})"), QStringLiteral(R"({"type":"prove","nonce":"%1"})").arg(nonce)})
            other->Send(ask);
        ASSERT_TRUE(WaitUntil([&] { return other->Count(QStringLiteral("error")) == 2; }));
        EXPECT_EQ(other->Count(QStringLiteral("key")) + other->Count(QStringLiteral("proof")), 0);
    }
}

// The extension fills a site only on the program's word: the lists answer at once, any other site is asked of
// the clerk once and the answer reaches the extension when it comes; a page cannot ask, and an extension that
// leaves withdraws the question it alone was waiting on.
TEST_F(WebLinkServerTest, AnExtensionAsksTheProgramBeforeItFillsASite) {
    const QString extension = QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop");
    server.SetOrigins({extension.toStdString(), Allowed.toStdString()}, {Denied.toStdString()});
    auto ext = std::make_unique<LinkClient>(extension);
    ASSERT_TRUE(ext->OpenAndWait(port));
    ASSERT_TRUE(ext->WaitForType(QStringLiteral("hello")));
    const auto ask = [](LinkClient& client, const QString& origin) {
        const std::size_t before = client.messages.size();
        client.Send(QStringLiteral(R"({"type":"site","origin":"%1"})").arg(origin));
        if (!WaitUntil([&] { return client.messages.size() > before; }))
            return QStringLiteral("no answer");
        const QJsonObject answer = client.messages.back();
        if (answer.value(QStringLiteral("type")).toString() == QStringLiteral("error"))
            return QStringLiteral("error");
        return answer.value(QStringLiteral("state")).toString();
    };
    const std::pair<QString, QString> cases[] = {
        {Allowed, QStringLiteral("allowed")},
        {Denied.toUpper(), QStringLiteral("denied")},
        {QStringLiteral("https://his.example.go.th"), QStringLiteral("asked")},
        {QStringLiteral("https://his.example.go.th"), QStringLiteral("asked")}, // asked once, however often
        {QStringLiteral("https://his.example.go.th/form"), QStringLiteral("error")},
        {QStringLiteral("ftp://his.example.go.th"), QStringLiteral("error")},
        {QStringLiteral("https://"), QStringLiteral("error")},
    };
    for (const auto& [origin, state] : cases)
        EXPECT_EQ(ask(*ext, origin), state) << origin.toStdString();
    EXPECT_EQ(asked, std::vector<std::string>{"https://his.example.go.th"});

    server.Decide("https://his.example.go.th", true);
    ASSERT_TRUE(WaitUntil(
        [&] { return ext->messages.back().value(QStringLiteral("state")).toString() == QStringLiteral("allowed"); }));
    EXPECT_EQ(ext->messages.back().value(QStringLiteral("origin")).toString(),
              QStringLiteral("https://his.example.go.th"));
    EXPECT_EQ(ask(*ext, QStringLiteral("https://his.example.go.th")), QStringLiteral("allowed"));

    LinkClient page(Allowed);
    ASSERT_TRUE(page.OpenAndWait(port));
    ASSERT_TRUE(page.WaitForType(QStringLiteral("hello")));
    EXPECT_EQ(ask(page, QStringLiteral("https://elsewhere.example")), QStringLiteral("error"));
    EXPECT_EQ(asked.size(), 1u) << "a page's ask is no question";

    EXPECT_EQ(ask(*ext, QStringLiteral("https://left.example")), QStringLiteral("asked"));
    ext.reset();
    ASSERT_TRUE(WaitUntil([&] { return !withdrawn.empty(); }));
    EXPECT_EQ(withdrawn, std::vector<std::string>{"https://left.example"});
    EXPECT_TRUE(server.PendingOrigins().empty());
}

} // namespace
