#include "SessionLink.h"

#include "CardJson.h"
#include "WebLinkServer.h"

#include <CardError.h>
#include <ReadSession.h>

#include <QDate>

#include <map>
#include <memory>

void FeedLink(ReadSession& session, WebLinkServer& server) {
    // The citizen number of each read whose data came, for its photograph's message.
    auto cids = std::make_shared<std::map<int, std::string>>();
    QObject::connect(
        &session, &ReadSession::cardInserted, &server,
        [&server](const std::string& reader, const std::vector<std::uint8_t>&) { server.CardInserted(reader); });
    QObject::connect(&session, &ReadSession::cardRemoved, &server,
                     [&server](const std::string& reader) { server.CardRemoved(reader); });
    QObject::connect(
        &session, &ReadSession::dataRead, &server,
        [&server, cids](const ReadDescription& read, const ThaiNationalID& record) {
            if (!server.Listening())
                return;
            const QDate today = QDate::currentDate();
            try {
                server.CardRead(read.Reader, CardJson(record, CalendarDate{today.year(), today.month(), today.day()}));
                (*cids)[read.Id] = record.CID;
            } catch (const CardError& e) {
                server.ReadFailed(e.what());
            }
        });
    QObject::connect(&session, &ReadSession::photoRead, &server,
                     [&server, cids](const ReadDescription& read, const std::vector<std::uint8_t>& jpeg) {
                         if (const auto it = cids->find(read.Id); it != cids->end() && server.Listening())
                             server.PhotoRead(read.Reader, it->second, jpeg);
                     });
    QObject::connect(&session, &ReadSession::readFailed, &server,
                     [&server](const ReadDescription&, ReadFailure, const std::string& text) {
                         if (server.Listening())
                             server.ReadFailed(text);
                     });
    QObject::connect(&session, &ReadSession::readEnded, &server,
                     [cids](const ReadDescription& read, ReadState) { cids->erase(read.Id); });
    server.OnReadRequested = [&session] { session.ReadForLink(); };
}
