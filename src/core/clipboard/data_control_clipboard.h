#pragma once

#include "clipboard/system_clipboard.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace quiverly
{

class PipeRead;
class WaylandConnection;

// The clipboard of a Wayland compositor watched through its data-control protocol
// (ext-data-control-v1, or wlr-data-control-unstable-v1), on a Wayland connection of its own: every
// new selection is seen, whether Quiverly's window has the focus or not, and whatever Qt platform
// plugin draws that window.
//
// Content is received from the offer through a pipe read without blocking the event loop, bounded
// in size and in idle time. Text is read as UTF-8 (Latin-1 for the X11 "STRING" type); images
// as the offer's own PNG or JPEG bytes, any other image type encoded once as PNG. No content of
// an offer is read before its concealed marks were looked at (concealed_offer.h), whichever reading
// comes first. Nothing is ever written through data-control: writeText goes through QClipboard.
class DataControlClipboard final : public QObject, public SystemClipboard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataControlClipboard)

public:
    enum class Protocol { ext, wlr };

    static constexpr char kExtManagerInterface[] = "ext_data_control_manager_v1";
    static constexpr char kWlrManagerInterface[] = "zwlr_data_control_manager_v1";
    // A copy larger than this is not taken (the largest pictures shops publish are far smaller).
    static constexpr qsizetype kMaxContentBytes = 64LL * 1024 * 1024;
    // A concealed mark's value ("secret", a 4-byte number).
    static constexpr qsizetype kMaxMarkBytes = 1024;
    // A copy whose program sends nothing for this long is given up (it may have hung).
    static constexpr std::chrono::milliseconds kReadInactivityLimit{5000};
    // Offers listing more types than this keep the first ones only.
    static constexpr qsizetype kMaxFormats = 512;

    // Watches the selection of the compositor at `displayName` (WAYLAND_DISPLAY's form) through
    // `protocol` (absent: ext when the compositor has it, else wlr). Null when the compositor does
    // not answer or lacks the protocol or a seat.
    static std::shared_ptr<DataControlClipboard> create(
        const QString& displayName, std::optional<Protocol> protocol = std::nullopt);
    ~DataControlClipboard() override;

    Protocol protocol() const { return m_protocol; }
    // The current selection's MIME types (empty when there is none).
    const QStringList& formats() const { return m_formats; }

    QCoro::Task<std::optional<QString>> readText() override;
    QCoro::Task<std::optional<QByteArray>> readImage() override;
    QCoro::Task<bool> isConcealed() override;
    void writeText(const QString& text) override;
    // Counts the selection offers: every copy, in any program, is one more.
    std::optional<quint64> changeCount() const override { return m_changeCount; }

Q_SIGNALS:
    void selectionChanged();

private:
    class Device;
    template <typename P>
    class DeviceOf;

    DataControlClipboard(std::unique_ptr<WaylandConnection> connection, Protocol protocol);
    void onSelection(QStringList formats);
    void onDeviceFinished();
    // Checks the marks of the current offer unless that was done since it came.
    QCoro::Task<bool> concealedBeforeReading();
    // Asks the current offer for `format` through a pipe; throws when there is no offer.
    PipeRead* startReceive(const QString& format, qsizetype maxBytes);
    // The bytes of `read`; throws when it failed or was cancelled.
    static QCoro::Task<QByteArray> awaitRead(PipeRead* read);

    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<Device> m_device;
    Protocol m_protocol;
    QStringList m_formats;
    quint64 m_changeCount = 0;
    // The offer (by its count) whose marks were found not concealed.
    std::optional<quint64> m_checkedOffer;
};

} // namespace quiverly
