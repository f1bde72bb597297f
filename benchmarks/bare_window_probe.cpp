// The baseline of the cold-start benchmark: a bare Qt window that reports its first paint the
// same way quiverly does, then quits.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace
{

class ProbeWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!m_reported) {
            m_reported = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint bare\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
    }

private:
    bool m_reported = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ProbeWindow window;
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
