// The product page with a 150-field schema: opening it, switching the current product, and the
// refresh after one edit. Goals: open under 150 ms; switch and refresh under 16 ms (one frame at
// 60 Hz). The baseline is an empty window with the same number of plain line edits, built and
// shown in the same run.
#include "base/service_locator.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/system_clipboard.h"
#include "credentials/secure_storage_service.h"
#include "gui/app/app_services.h"
#include "gui/product/product_page.h"
#include "product/product_view_model.h"
#include "storage/memory_keychain.h"
#include "storage/secure_storage.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace quiverly;

namespace
{

// The baseline window uses the same count, so both benchmarks build the same number of inputs.
constexpr int kFieldCount = 150;
constexpr int kManyToOneOptions = 20;

// The page reads no clipboard here: polling is never started by hand and reads return nothing.
class SilentClipboard final : public SystemClipboard
{
public:
    // Both reads finish at once with no value.
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QByteArray>> readImage() override { co_return std::nullopt; }
    void writeText(const QString&) override { }
    // A constant count means the clipboard never appears to change.
    std::optional<quint64> changeCount() const override { return 0; }
};

// Types depend on the index, checked in this order. i % 10 == 1 gives float and i % 10 == 2 gives
// integer. Otherwise i % 30 == 3 gives many2one (for example 3, 33 and 63), i % 30 == 4 gives
// selection, and 5 or 6 gives binary. Every other index is char. Fields 0–4 are required, and
// those with i % 15 == 14 (14, 29, …) are optional.
FieldSchema largeSchema()
{
    QJsonArray fields;
    for (int i = 0; i < kFieldCount; ++i) {
        QJsonObject field{{QStringLiteral("name"), QStringLiteral("field_%1").arg(i)},
            {QStringLiteral("label"), QStringLiteral("Field %1").arg(i)}, {QStringLiteral("order"), i}};
        QString type = QStringLiteral("char");
        if (i % 10 == 1) {
            type = QStringLiteral("float");
        } else if (i % 10 == 2) {
            type = QStringLiteral("integer");
        } else if (i % 30 == 3) {
            type = QStringLiteral("many2one");
            QJsonArray options;
            for (int o = 0; o < kManyToOneOptions; ++o) {
                options.append(QJsonObject{
                    {QStringLiteral("value"), o}, {QStringLiteral("label"), QStringLiteral("Option %1").arg(o)}});
            }
            field.insert(QStringLiteral("options"), options);
        } else if (i % 30 == 4) {
            type = QStringLiteral("selection");
            field.insert(QStringLiteral("options"),
                QJsonArray{QJsonArray{QStringLiteral("a"), QStringLiteral("A")},
                    QJsonArray{QStringLiteral("b"), QStringLiteral("B")}});
        } else if (i == 5 || i == 6) {
            type = QStringLiteral("binary");
        }
        field.insert(QStringLiteral("type"), type);
        if (i < 5) {
            field.insert(QStringLiteral("required"), true);
        }
        if (i % 15 == 14) {
            field.insert(QStringLiteral("optional"), true);
        }
        fields.append(field);
    }
    // The schema is read through the same backend-field path the application uses.
    return FieldSchema::fromBackendFields(fields);
}

void registerServices()
{
    // After the application's own services, storage is registered on a MemoryKeychain and the
    // clipboard on SilentClipboard.
    AppServices::registerServices(ServiceLocator::instance());
    auto& registry = ServiceLocator::instance();
    registry.registerSingleton<SecureStorageService>(
        std::make_shared<SecureStorageService>(std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>())));
    registry.registerSingleton<ClipboardService>(
        std::make_shared<ClipboardService>(std::make_shared<SilentClipboard>()));
}

// Lets layouts settle, as the next frame would.
void settle()
{
    // Delivers queued events, such as deferred layout requests, so the timed work includes the
    // layout pass.
    QCoreApplication::sendPostedEvents();
}

void BM_BaselineWindowWithLineEdits(benchmark::State& state)
{
    // The window is destroyed at the end of each iteration, so teardown counts in the time as
    // well.
    for (auto _ : state) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        for (int i = 0; i < kFieldCount; ++i) {
            layout->addWidget(new QLineEdit(&window));
        }
        window.resize(1280, 800);
        window.show();
        settle();
    }
}
// Five fixed iterations, repeated five times, with only the aggregates reported.
BENCHMARK(BM_BaselineWindowWithLineEdits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenProductPage(benchmark::State& state)
{
    // Built once, outside the timed loop, so only page construction, showing and layout are
    // measured.
    const FieldSchema schema = largeSchema();
    for (auto _ : state) {
        ProductPage page(AppServices(ServiceLocator::instance()).productPage(), schema);
        page.resize(1280, 800);
        page.show();
        settle();
    }
}
BENCHMARK(BM_OpenProductPage)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SwitchProduct(benchmark::State& state)
{
    ProductPage page(AppServices(ServiceLocator::instance()).productPage(), largeSchema());
    page.resize(1280, 800);
    page.show();
    ProductViewModel& viewModel = *page.viewModel();
    // Product 0 and an added product 1 each get their even-numbered fields set to distinct text,
    // for example "value 4 of 1". A switch therefore changes half of the values.
    for (int p = 0; p < 2; ++p) {
        if (p > 0) {
            viewModel.addProduct();
        }
        for (int i = 0; i < kFieldCount; i += 2) {
            viewModel.updateField(p, QStringLiteral("field_%1").arg(i), QStringLiteral("value %1 of %2").arg(i).arg(p));
        }
    }
    settle();
    qsizetype next = 0;
    for (auto _ : state) {
        viewModel.setCurrentProductIndex(next);
        settle();
        // Alternates between products 0 and 1.
        next = 1 - next;
    }
}
// The library chooses the iteration count.
BENCHMARK(BM_SwitchProduct)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RefreshAfterOneEdit(benchmark::State& state)
{
    ProductPage page(AppServices(ServiceLocator::instance()).productPage(), largeSchema());
    page.resize(1280, 800);
    page.show();
    settle();
    ProductViewModel& viewModel = *page.viewModel();
    int counter = 0;
    for (auto _ : state) {
        // field_7 is a plain char field that is neither required nor optional. The counter gives
        // each edit a new value, so every iteration is a real change.
        viewModel.updateField(0, QStringLiteral("field_7"), QString::number(++counter));
        settle();
    }
}
BENCHMARK(BM_RefreshAfterOneEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The offscreen platform reports every window size constraint it cannot pass on; that says
// nothing about the page.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    // Every other message goes to the default output.
    qt_message_output(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // Installed before QApplication exists, so messages from platform start-up are filtered too.
    qInstallMessageHandler(quietOffscreen);
    // Runs offscreen unless the caller has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Removes the flags the benchmark library recognises from argc and argv before QApplication
    // reads them.
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    registerServices();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Releases the registered services before the QApplication object is destroyed at return.
    ServiceLocator::instance().reset();
    return 0;
}
