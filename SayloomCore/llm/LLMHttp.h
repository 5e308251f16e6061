#pragma once

#include "foundation/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace sayloom::LLMHttp {

// Deletes an object with the next turn of the event loop (a network client whose reply may still
// be emitting when the owner lets go of it).
struct LaterDeletion {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

struct Response {
    int status = 0;
    QByteArray body;
};

// Sends one request (POST with a body, GET without) and waits for the whole answer. Cancellation
// aborts the transfer and ends with CancellationError; a transport failure is a network error of
// the client; any HTTP status is returned to the caller.
QCoro::Task<Response> send(QNetworkRequest request, std::optional<QByteArray> body, CancellationToken token);

// The error that a transfer failure becomes: cancellation when the caller cancelled, otherwise
// a network error with a Russian description.
std::exception_ptr transportFailure(QNetworkReply::NetworkError code, const QString &description, bool cancelled);

// The "message" object of the first choice of a completion answer. A status outside 200–299 is
// the server's error; an answer without that object is a bad response.
QJsonObject replyMessage(const Response &response);

} // namespace sayloom::LLMHttp
