#pragma once

#include "clipboard/system_clipboard.h"

#include <QObject>

namespace quiverly
{

// The system clipboard through QClipboard (needs a QGuiApplication).
//
// Images are returned as the clipboard's own encoded bytes when it offers "image/png" or
// "image/jpeg", so what was copied is kept bit for bit; any other image is encoded once as PNG.
class QtSystemClipboard final : public QObject, public SystemClipboard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtSystemClipboard)

public:
    explicit QtSystemClipboard(QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<std::optional<QByteArray>> readImage() override;
    QCoro::Task<bool> isConcealed() override;
    void writeText(const QString& text) override;
    std::optional<quint64> changeCount() const override;

    // Whether the platform reports changes made by other programs through QClipboard::dataChanged.
    static bool platformReportsOutsideChanges(const QString& platformName);

private:
    bool m_countsChanges = false;
    quint64 m_changeCount = 0;
};

} // namespace quiverly
