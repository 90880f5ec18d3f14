#pragma once

#include <QString>

// A message from a client of the link, as the server acts on it. Pure: no socket and no state, so that
// the fuzz target can feed it anything a client could send.
struct ClientMessage {
    enum class Kind {
        Malformed, // not JSON, or JSON that is not one object: error tells why
        Auth,      // {"type":"auth","token":…}; token empty when it is not a string
        Read,      // {"type":"read"}
        Pair,      // {"type":"pair"}: a browser extension asks for the key it proves this program by
        Prove,     // {"type":"prove","nonce":…}; nonce empty when it is not a string
        Site,      // {"type":"site","origin":…}: a browser extension asks whether it may fill that site; origin
                   // empty when it is not a string
        Unknown,   // an object of any other type
    };
    Kind kind = Kind::Malformed;
    QString token;
    QString nonce;
    QString origin;
    QString error; // the text of the error message sent back for a malformed one
};

ClientMessage ParseClientMessage(const QString& text);
