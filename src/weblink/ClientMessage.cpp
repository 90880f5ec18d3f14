#include "ClientMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

ClientMessage ParseClientMessage(const QString& text) {
    ClientMessage message;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        message.error = QStringLiteral("malformed JSON: ") + error.errorString();
        return message;
    }
    if (!doc.isObject()) {
        message.error = QStringLiteral("malformed JSON: a message is one object");
        return message;
    }
    const QJsonObject object = doc.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("auth")) {
        message.kind = ClientMessage::Kind::Auth;
        message.token = object.value(QStringLiteral("token")).toString();
    } else if (type == QStringLiteral("read")) {
        message.kind = ClientMessage::Kind::Read;
    } else if (type == QStringLiteral("pair")) {
        message.kind = ClientMessage::Kind::Pair;
    } else if (type == QStringLiteral("prove")) {
        message.kind = ClientMessage::Kind::Prove;
        message.nonce = object.value(QStringLiteral("nonce")).toString();
    } else if (type == QStringLiteral("site")) {
        message.kind = ClientMessage::Kind::Site;
        message.origin = object.value(QStringLiteral("origin")).toString();
    } else {
        message.kind = ClientMessage::Kind::Unknown;
    }
    return message;
}
