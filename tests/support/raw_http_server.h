/*
 * Serves HTTP requests for tests on a port the system picks. Each accepted socket collects its
 * bytes in its own buffer, and answerWhenComplete parses the buffer once the blank line after the
 * headers and the declared body have both arrived. Each complete request is stored in m_requests
 * before the handler runs. The reply always says Connection: close and the socket is then
 * disconnected, so a connection carries at most one answered request.
 */
#pragma once

// A minimal HTTP/1.1 server on a loopback address for tests that need answers the sandbox does not
// give (a redirect to another origin) or need to see exactly what arrived (headers, body).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace quiverly::test
{

struct RawRequest {
    QByteArray method;
    QByteArray path;
    QByteArray headers; // as received, lower-cased
    QByteArray body;
};

class RawHttpServer
{
public:
    // The answer to one request: status, extra header lines ("Location: ...\r\n") and body.
    struct Answer {
        int status = 200;
        QByteArray headers;
        QByteArray body;
    };
    using Handler = std::function<Answer(const RawRequest&)>;

    explicit RawHttpServer(Handler handler, const QHostAddress& address = QHostAddress::LocalHost)
        : m_handler(std::move(handler))
    {
        // Port 0 lets the system choose a free port; origin() reports the chosen one, and
        // isListening() tells whether binding worked.
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The buffer is shared with the readyRead lambda so that bytes arriving over
                // several reads of one socket add up to one request.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    answerWhenComplete(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QString origin() const
    {
        return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
    }
    const QList<RawRequest>& requests() const { return m_requests; }

private:
    void answerWhenComplete(QTcpSocket* socket, QByteArray& buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QByteArray head = buffer.left(headerEnd).toLower();
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n')) {
            if (line.startsWith("content-length:")) {
                // The 15 characters skipped are "content-length:"; the head is lower-cased, so the
                // header matches in any case. Without the header the length stays 0, and a request
                // without a body completes at the blank line.
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // A request whose headers end at offset 100 and that declares a length of 12 waits for at
        // least 116 bytes: 100, plus 4 for the blank line, plus 12.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        RawRequest request{requestLine.value(0), requestLine.value(1), head, buffer.mid(headerEnd + 4, length)};
        buffer.clear();
        m_requests.append(request);
        const Answer answer = m_handler(request);
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
        reply += answer.headers + "\r\n" + answer.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<RawRequest> m_requests;
};

} // namespace quiverly::test
