// The cost of one broadcast of the web link: a card message (the demo card's data) and a photo message
// (the 5118-byte photograph area) sent to 1 and to 32 local clients in this process. Prints the time
// spent in the call (building the JSON and queueing it for every client) and the time until every
// client has received it, medians over many rounds. Figures only.
#include <CardJson.h>
#include <WebLinkServer.h>

#include <DemoRecord.h>
#include <LinkClient.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void RunFor(int clients, int rounds) {
    WebLinkServer server;
    const std::string token(64, 'a');
    server.SetToken(token);
    if (!server.Listen(0)) {
        std::fprintf(stderr, "cannot listen: %s\n", server.ErrorText().toUtf8().constData());
        return;
    }
    std::vector<std::unique_ptr<LinkClient>> sockets;
    int greeted = 0;
    long received = 0;
    for (int i = 0; i < clients; ++i) {
        auto socket = std::make_unique<LinkClient>();
        socket->OnMessage = [&](const QJsonObject& message) {
            if (message.value(QStringLiteral("type")).toString() == QStringLiteral("hello"))
                ++greeted;
            else
                ++received;
        };
        socket->Open(server.Port());
        socket->Send(QStringLiteral(R"({"type":"auth","token":"%1"})").arg(QString::fromStdString(token)));
        sockets.push_back(std::move(socket));
    }
    QEventLoop loop;
    while (greeted < clients)
        loop.processEvents(QEventLoop::WaitForMoreEvents);

    const QJsonObject data = CardJson(ExpectedDemoRecord(), {2026, 12, 16});
    const std::vector<std::uint8_t> photo(5118, 0x5A);
    std::vector<double> cardCall, cardAll, photoCall, photoAll;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        server.CardInserted("Virtual PCD 00 00");
        const long before = received + clients; // the insertion message
        while (received < before)
            loop.processEvents(QEventLoop::WaitForMoreEvents);

        clock.start();
        server.CardRead("Virtual PCD 00 00", data);
        cardCall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
        while (received < before + clients)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        cardAll.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);

        clock.start();
        server.PhotoRead("Virtual PCD 00 00", "1103700123458", photo);
        photoCall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
        while (received < before + 2L * clients)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        photoAll.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);

        server.CardRemoved("Virtual PCD 00 00");
        while (received < before + 3L * clients)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%2d client(s): card message %.0f µs in the call, %.0f µs until all received; "
                "photo message %.0f µs in the call, %.0f µs until all received (medians of %d)\n",
                clients, Median(cardCall), Median(cardAll), Median(photoCall), Median(photoAll), rounds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    RunFor(1, rounds);
    RunFor(32, rounds);
    return 0;
}
