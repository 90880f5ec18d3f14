#pragma once

class ReadSession;
class WebLinkServer;

// Hands the session's cards and reads to the link, and the link's read requests to the session.
// The link hears what every listener hears: cards of the readers in use, a read's data and
// photograph, its failure, and nothing of a read cancelled by the card's removal.
void FeedLink(ReadSession& session, WebLinkServer& server);
