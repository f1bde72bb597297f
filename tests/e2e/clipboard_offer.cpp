// Puts a text on the X clipboard the way another program does and serves it until killed.
// Usage: clipboard_offer TEXT [--concealed]   (--concealed adds the password managers' mark)
// Prints "ready" once the clipboard is owned.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: clipboard_offer TEXT [--concealed]\n", stderr);
        return 2;
    }
    auto* mime = new QMimeData;
    mime->setText(arguments.at(1));
    if (arguments.contains(QStringLiteral("--concealed"))) {
        mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    std::puts("ready");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
