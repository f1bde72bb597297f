// quiverly-render-icons: renders the scalable application icon to square PNG files at build time.
// Usage: quiverly-render-icons ICON.svg SIZE=OUTPUT.png [SIZE=OUTPUT.png ...]
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace
{

// Largest icon drawn: the macOS 512@2x entry.
constexpr int kMaxSize = 1024;

// Writes the message with the tool's prefix to stderr and returns exit status 1, which main passes
// straight out.
int fail(const QString& message)
{
    std::fprintf(stderr, "quiverly-render-icons: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Rendering needs no display: the build may run without one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Drops the program name: the SVG comes first, then one SIZE=OUTPUT job per argument.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        return fail(QStringLiteral("usage: quiverly-render-icons ICON.svg SIZE=OUTPUT.png..."));
    }
    QSvgRenderer renderer(args.first());
    if (!renderer.isValid()) {
        return fail(QStringLiteral("cannot read ") + args.first());
    }
    for (const QString& job : args.mid(1)) {
        const qsizetype separator = job.indexOf(QLatin1Char('='));
        bool ok = false;
        // No '=', or one at position 0, leaves ok false and the job is refused; "256=icons/a.png"
        // gives size 256 and the path "icons/a.png".
        const int size = separator > 0 ? job.left(separator).toInt(&ok) : 0;
        if (!ok || size <= 0 || size > kMaxSize) {
            return fail(QStringLiteral("bad size in ") + job);
        }
        const QString output = job.mid(separator + 1);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope, so drawing is finished before the image is
            // saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        // Creates the output folder first. The first failing job stops the run, and files written
        // by earlier jobs stay.
        if (!QDir().mkpath(QFileInfo(output).absolutePath()) || !image.save(output, "PNG")) {
            return fail(QStringLiteral("cannot write ") + output);
        }
    }
    return 0;
}
