/*
 * Watches a Wayland compositor's clipboard selection through one of two data-control protocols and
 * reads offers without blocking. create binds a seat and the chosen manager. A DeviceOf templated
 * on that protocol's wrapper then receives offer events, collects each offer's types and reports
 * every new selection to onSelection, which stores the types, bumps the change count and emits
 * selectionChanged. Reads open a pipe, ask the current offer for one type and await a PipeRead
 * child. readText and readImage first run the concealment check, and a negative result is cached
 * per change count.
 */
#include "clipboard/data_control_clipboard.h"

#include "base/app_exception.h"
#include "base/log.h"
#include "clipboard/concealed_offer.h"
#include "clipboard/pipe_read.h"
#include "clipboard/wayland_connection.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroSignal>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>

#include <ext-data-control-v1-client-protocol.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace quiverly
{

namespace
{

// The two protocols have the same objects, requests and events; only their names differ.
struct ExtDataControl {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    // Highest version bound; create takes the lower of this and the version the compositor
    // advertises.
    static constexpr std::uint32_t kVersion = 1;
    static const wl_interface* managerInterface() { return &ext_data_control_manager_v1_interface; }
    static Device* getDevice(Manager* manager, wl_seat* seat)
    {
        return ext_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void destroy(Manager* manager) { ext_data_control_manager_v1_destroy(manager); }
    static void destroy(Device* device) { ext_data_control_device_v1_destroy(device); }
    static void destroy(Offer* offer) { ext_data_control_offer_v1_destroy(offer); }
    static void receive(Offer* offer, const char* format, int fd)
    {
        ext_data_control_offer_v1_receive(offer, format, fd);
    }
    static void listen(Device* device, const DeviceListener* listener, void* data)
    {
        ext_data_control_device_v1_add_listener(device, listener, data);
    }
    static void listen(Offer* offer, const OfferListener* listener, void* data)
    {
        ext_data_control_offer_v1_add_listener(offer, listener, data);
    }
};

struct WlrDataControl {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    // Version 2 announces the primary selection too, whose offers must be destroyed in turn.
    static constexpr std::uint32_t kVersion = 2;
    static const wl_interface* managerInterface() { return &zwlr_data_control_manager_v1_interface; }
    static Device* getDevice(Manager* manager, wl_seat* seat)
    {
        return zwlr_data_control_manager_v1_get_data_device(manager, seat);
    }
    static void destroy(Manager* manager) { zwlr_data_control_manager_v1_destroy(manager); }
    static void destroy(Device* device) { zwlr_data_control_device_v1_destroy(device); }
    static void destroy(Offer* offer) { zwlr_data_control_offer_v1_destroy(offer); }
    static void receive(Offer* offer, const char* format, int fd)
    {
        zwlr_data_control_offer_v1_receive(offer, format, fd);
    }
    static void listen(Device* device, const DeviceListener* listener, void* data)
    {
        zwlr_data_control_device_v1_add_listener(device, listener, data);
    }
    static void listen(Offer* offer, const OfferListener* listener, void* data)
    {
        zwlr_data_control_offer_v1_add_listener(offer, listener, data);
    }
};

// Text types in the order they are preferred; all but "STRING" are UTF-8.
const QStringList kTextFormats = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
    QStringLiteral("text/plain"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
const QString kLatin1TextFormat = QStringLiteral("STRING");
// Image types whose bytes are kept as they are.
const QStringList kEncodedImageFormats = {QStringLiteral("image/png"), QStringLiteral("image/jpeg")};

} // namespace

// The protocol objects of one seat's data device.
class DataControlClipboard::Device
{
public:
    virtual ~Device() = default;
    // Asks the current selection for `format` through `fd`; false when there is no selection.
    virtual bool receive(const QByteArray& format, int fd) = 0;
};

// Holds one seat's data device for protocol wrapper P, and owns the manager, seat and device
// proxies and every offer it has been given until it destroys them.
template <typename P>
class DataControlClipboard::DeviceOf final : public DataControlClipboard::Device
{
public:
    DeviceOf(DataControlClipboard& owner, typename P::Manager* manager, wl_seat* seat)
        : m_owner(owner)
        , m_manager(manager)
        , m_seat(seat)
        , m_device(P::getDevice(manager, seat))
    {
        // Static so it outlives this constructor, since libwayland keeps only the pointer; `this`
        // is passed as user data, so the object must not move.
        static const typename P::DeviceListener listener = {
            .data_offer = &onDataOffer,
            .selection = &onSelection,
            .finished = &onFinished,
            .primary_selection = &onPrimarySelection,
        };
        P::listen(m_device, &listener, this);
    }

    // Offers go first, then the device, manager and seat; m_device is null when the compositor
    // already finished the device and onFinished destroyed it.
    ~DeviceOf() override
    {
        dropOffers();
        if (m_device) {
            P::destroy(m_device);
        }
        P::destroy(m_manager);
        wl_seat_destroy(m_seat);
    }

    Q_DISABLE_COPY_MOVE(DeviceOf)

    bool receive(const QByteArray& format, int fd) override
    {
        if (!m_selection) {
            return false;
        }
        P::receive(m_selection, format.constData(), fd);
        return true;
    }

private:
    using Offer = typename P::Offer;
    using DataDevice = typename P::Device;

    // Destroys every offer still held: introduced ones waiting for their selection event, plus the
    // current selection and primary offers. The pointers are left null so no offer is destroyed
    // twice.
    void dropOffers()
    {
        for (auto it = m_introduced.cbegin(); it != m_introduced.cend(); ++it) {
            P::destroy(it.key());
        }
        m_introduced.clear();
        for (Offer** offer : {&m_selection, &m_primary}) {
            if (*offer) {
                P::destroy(*offer);
                *offer = nullptr;
            }
        }
    }

    static void onDataOffer(void* data, DataDevice* /*device*/, Offer* offer)
    {
        auto* self = static_cast<DeviceOf*>(data);
        static const typename P::OfferListener listener = {.offer = &onOffer};
        // The offer is tracked from its introduction so the type events that follow can be
        // collected before a selection event names it.
        self->m_introduced.insert(offer, {});
        P::listen(offer, &listener, self);
    }

    static void onOffer(void* data, Offer* offer, const char* format)
    {
        auto* self = static_cast<DeviceOf*>(data);
        const auto it = self->m_introduced.find(offer);
        // Types for offers no longer tracked are dropped, and past kMaxFormats the 513th and later
        // types are ignored, so the list cannot grow without bound.
        if (it != self->m_introduced.end() && it->size() < kMaxFormats) {
            it->append(QString::fromUtf8(format));
        }
    }

    static void onSelection(void* data, DataDevice* /*device*/, Offer* offer)
    {
        auto* self = static_cast<DeviceOf*>(data);
        // The previous selection offer is replaced, so it is destroyed here; a null offer means
        // the clipboard is now empty and yields an empty type list.
        if (self->m_selection) {
            P::destroy(self->m_selection);
        }
        self->m_selection = offer;
        // take() moves the types out of m_introduced, so the map holds only offers that no
        // selection has named yet.
        self->m_owner.onSelection(offer ? self->m_introduced.take(offer) : QStringList());
    }

    // The primary selection (text selected with the mouse) is not watched; its offers are freed.
    static void onPrimarySelection(void* data, DataDevice* /*device*/, Offer* offer)
    {
        auto* self = static_cast<DeviceOf*>(data);
        if (self->m_primary) {
            P::destroy(self->m_primary);
        }
        self->m_primary = offer;
        // Its types are not needed, so the offer leaves the map but stays owned through m_primary
        // until it is replaced.
        self->m_introduced.remove(offer);
    }

    // After the device is finished no more events come, so every object tied to it is freed and
    // the owner reports an empty selection.
    static void onFinished(void* data, DataDevice* /*device*/)
    {
        auto* self = static_cast<DeviceOf*>(data);
        self->dropOffers();
        P::destroy(self->m_device);
        self->m_device = nullptr;
        self->m_owner.onDeviceFinished();
    }

    DataControlClipboard& m_owner;
    typename P::Manager* m_manager;
    wl_seat* m_seat;
    DataDevice* m_device;
    // Offers introduced whose selection event has not come yet, with their types.
    QHash<Offer*, QStringList> m_introduced;
    Offer* m_selection = nullptr;
    Offer* m_primary = nullptr;
};

// Private: only create builds one, after the required globals were found.
DataControlClipboard::DataControlClipboard(std::unique_ptr<WaylandConnection> connection, Protocol protocol)
    : m_connection(std::move(connection))
    , m_protocol(protocol)
{
}

DataControlClipboard::~DataControlClipboard()
{
    // Whoever awaits a read resumes (with a cancellation) before the objects go.
    for (PipeRead* read : findChildren<PipeRead*>(Qt::FindDirectChildrenOnly)) {
        read->abort();
    }
    // The device is reset before the connection, since its destructor still sends destroy requests
    // through that connection's proxies.
    m_device.reset();
    m_connection.reset();
}

std::shared_ptr<DataControlClipboard> DataControlClipboard::create(
    const QString& displayName, std::optional<Protocol> protocol)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(displayName);
    if (!connection) {
        return nullptr;
    }
    // Both managers are looked up so that an absent protocol argument can prefer ext and fall back
    // to wlr; for example, a compositor with only wlr gets Protocol::wlr.
    const std::optional<WaylandConnection::Global> ext = connection->global(kExtManagerInterface);
    const std::optional<WaylandConnection::Global> wlr = connection->global(kWlrManagerInterface);
    const std::optional<WaylandConnection::Global> seat = connection->global("wl_seat");
    if (!protocol) {
        protocol = ext ? Protocol::ext : Protocol::wlr;
    }
    const std::optional<WaylandConnection::Global>& manager = *protocol == Protocol::ext ? ext : wlr;
    // An explicit protocol that the compositor lacks yields null rather than falling back to the
    // other one.
    if (!manager || !seat) {
        return nullptr;
    }
    wl_registry* registry = connection->registry();
    // The clipboard must exist before the device, which keeps a reference to it as its owner.
    std::shared_ptr<DataControlClipboard> clipboard(new DataControlClipboard(std::move(connection), *protocol));
    auto* seatProxy = static_cast<wl_seat*>(wl_registry_bind(registry, seat->name, &wl_seat_interface, 1));
    if (*protocol == Protocol::ext) {
        auto* bound = static_cast<ExtDataControl::Manager*>(wl_registry_bind(registry, manager->name,
            ExtDataControl::managerInterface(), std::min(manager->version, ExtDataControl::kVersion)));
        clipboard->m_device = std::make_unique<DeviceOf<ExtDataControl>>(*clipboard, bound, seatProxy);
    } else {
        auto* bound = static_cast<WlrDataControl::Manager*>(wl_registry_bind(registry, manager->name,
            WlrDataControl::managerInterface(), std::min(manager->version, WlrDataControl::kVersion)));
        clipboard->m_device = std::make_unique<DeviceOf<WlrDataControl>>(*clipboard, bound, seatProxy);
    }
    clipboard->m_connection->startWatching();
    return clipboard;
}

void DataControlClipboard::onSelection(QStringList formats)
{
    m_formats = std::move(formats);
    // Every selection event, even an empty one, counts as a new offer for changeCount and for the
    // concealed-check cache.
    ++m_changeCount;
    Q_EMIT selectionChanged();
}

void DataControlClipboard::onDeviceFinished()
{
    qCWarning(lcClipboard) << "The compositor ended the clipboard watch (data-control)";
    // The watch is gone, so the stored types are cleared and listeners see an empty clipboard.
    onSelection({});
}

PipeRead* DataControlClipboard::startReceive(const QString& format, qsizetype maxBytes)
{
    if (!m_device || m_connection->isBroken()) {
        throw AppException(QStringLiteral("the compositor's clipboard is no longer watched"));
    }
    int fds[2];
    // Non-blocking so PipeRead can drain it from the event loop; close-on-exec keeps both ends out
    // of child processes.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw AppException(QStringLiteral("no pipe for the clipboard: ") + qt_error_string(errno));
    }
    const bool asked = m_device->receive(format.toUtf8(), fds[1]);
    // The request carries a duplicate of the write end: this process's copy closes now, so the
    // read ends when the other program closes its own.
    ::close(fds[1]);
    // Both ends are closed on this path, so no descriptor is left open when there is no selection.
    if (!asked) {
        ::close(fds[0]);
        throw AppException(QStringLiteral("the clipboard holds nothing"));
    }
    // Flushed so the receive request is sent to the compositor now.
    m_connection->flush();
    // The read becomes a child of this clipboard, which is how the destructor finds and aborts it.
    return new PipeRead(fds[0], maxBytes, kReadInactivityLimit, this);
}

QCoro::Task<QByteArray> DataControlClipboard::awaitRead(PipeRead* read)
{
    // The guard notices when the read was destroyed during the wait.
    const QPointer<PipeRead> watched(read);
    if (!read->isFinished()) {
        // A read that has already finished is not awaited, since its finished signal was already
        // sent.
        co_await qCoro(read, &PipeRead::finished);
    }
    if (!watched) {
        throw AppException(QStringLiteral("the clipboard read was cancelled"));
    }
    std::optional<QByteArray> bytes = read->result();
    const QString error = read->error();
    read->deleteLater();
    if (!bytes) {
        throw AppException(QStringLiteral("the clipboard could not be read: ") + error);
    }
    co_return std::move(*bytes);
}

QCoro::Task<bool> DataControlClipboard::isConcealed()
{
    // The change count at entry lets the result be cached only if no new selection arrived during
    // the awaits.
    const quint64 offer = m_changeCount;
    const QStringList formats = m_formats;
    // The rule names the marks whose value decides: asked once without values, it lists them.
    QStringList valued;
    // First pass: every value reads as empty, so only presence marks can conceal. Marks whose
    // value decides, such as the KDE hint or the history mark, are recorded in valued.
    if (isConcealedOffer(formats, [&valued](const QString& format) {
            valued.append(format);
            return QByteArray();
        })) {
        co_return true;
    }
    QHash<QString, QByteArray> values;
    bool unreadable = false;
    for (const QString& format : valued) {
        try {
            PipeRead* read = startReceive(format, kMaxMarkBytes);
            const QByteArray value = co_await awaitRead(read);
            values.insert(format, value);
        } catch (const AppException&) {
            // A mark that cannot be read counts as set: a password is better missed than kept.
            unreadable = true;
        }
        if (unreadable) {
            co_return true;
        }
    }
    // Second pass with the real values; for example, a history mark of four zero bytes or a KDE
    // hint of "secret" now conceals.
    const bool concealed = isConcealedOffer(formats, [&values](const QString& format) { return values.value(format); });
    // A concealed result is never cached, so every later read checks again.
    if (!concealed && m_changeCount == offer) {
        m_checkedOffer = offer;
    }
    co_return concealed;
}

QCoro::Task<bool> DataControlClipboard::concealedBeforeReading()
{
    // Skips the check when the current offer was already found not concealed.
    if (m_checkedOffer == m_changeCount) {
        co_return false;
    }
    const bool concealed = co_await isConcealed();
    co_return concealed;
}

QCoro::Task<std::optional<QString>> DataControlClipboard::readText()
{
    const bool concealed = co_await concealedBeforeReading();
    if (concealed) {
        co_return std::nullopt;
    }
    // The first type in kTextFormats order that the offer lists wins; for example, an offer with
    // "STRING" and "text/plain" is read as "text/plain".
    const auto format = std::find_if(kTextFormats.cbegin(), kTextFormats.cend(),
        [this](const QString& candidate) { return m_formats.contains(candidate); });
    if (format == kTextFormats.cend()) {
        co_return std::nullopt;
    }
    const bool latin1 = *format == kLatin1TextFormat;
    PipeRead* read = startReceive(*format, kMaxContentBytes);
    const QByteArray bytes = co_await awaitRead(read);
    co_return latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

QCoro::Task<std::optional<QByteArray>> DataControlClipboard::readImage()
{
    const bool concealed = co_await concealedBeforeReading();
    if (concealed) {
        co_return std::nullopt;
    }
    // PNG is tried before JPEG, and their bytes are returned unchanged, without decoding.
    for (const QString& format : kEncodedImageFormats) {
        if (m_formats.contains(format)) {
            PipeRead* read = startReceive(format, kMaxContentBytes);
            QByteArray bytes = co_await awaitRead(read);
            // An empty transfer counts as no image.
            if (bytes.isEmpty()) {
                co_return std::nullopt;
            }
            co_return bytes;
        }
    }
    // Another image type Qt can decode: encoded once as PNG.
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    // The first image type, in the offer's own order, that Qt's image reader supports is taken.
    const auto other = std::find_if(m_formats.cbegin(), m_formats.cend(), [&readable](const QString& format) {
        return format.startsWith(u"image/") && readable.contains(format.toLatin1());
    });
    if (other == m_formats.cend()) {
        co_return std::nullopt;
    }
    PipeRead* read = startReceive(*other, kMaxContentBytes);
    const QByteArray bytes = co_await awaitRead(read);
    // Decoding checks that the bytes really are an image before they are re-encoded.
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        throw AppException(QStringLiteral("the clipboard image could not be decoded"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw AppException(QStringLiteral("the clipboard image could not be encoded"));
    }
    co_return png;
}

void DataControlClipboard::writeText(const QString& text)
{
    // Data-control could set the selection without the focus; Quiverly never takes the clipboard
    // that way, only as any program does.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }
}

} // namespace quiverly
