// The single-instance channel: what a second process writes to the running one's local socket,
// read line by line into callback addresses and handed to the router.
// Input: the bytes written to the channel.
#include "auth/auth_callback_router.h"
#include "fuzz_support.h"
#include "gui/app/single_instance.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

using namespace quiverly;

namespace
{

QTemporaryDir* g_directory = nullptr;
SingleInstance* g_instance = nullptr;

// Runs the event loop until nothing is left to do: the written bytes are all in the socket's
// kernel buffer already, so an idle loop has read everything the channel accepts.
void settle()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    int idle = 0;
    while (idle < 3) {
        const bool worked = dispatcher->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        idle = worked ? 0 : idle + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    g_directory = new QTemporaryDir();
    g_instance = new SingleInstance(g_directory->filePath(QStringLiteral("channel")));
    if (!g_instance->listen()) {
        std::fprintf(stderr, "the channel could not be opened\n");
        std::abort();
    }
    QObject::connect(&AuthCallbackRouter::instance(), &AuthCallbackRouter::callbackReceived,
        [](const QUrl& url) { (void)url.toString(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QLocalSocket socket;
    socket.connectToServer(g_directory->filePath(QStringLiteral("channel")));
    if (!socket.waitForConnected(SingleInstance::kConnectTimeoutMs)) {
        std::fprintf(stderr, "the channel refused a connection\n");
        std::abort();
    }
    socket.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(SingleInstance::kConnectTimeoutMs)) { }
    socket.disconnectFromServer();
    settle();
    return 0;
}
