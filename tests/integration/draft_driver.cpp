// A second process for the drafts test: a product view model over a draft store file, driven from
// the command line.
//   draft_driver FILE ACCOUNT prepare       two products, the first one current; prints "ready" once
//                                            they are on disk and waits to be killed
//   draft_driver FILE ACCOUNT show          prints {"current": i, "names": [...]} of the restored list
//   draft_driver FILE ACCOUNT save-current  saves the current product (always accepted) and exits
#include "fake_product_repository.h"
#include "product/draft_store.h"
#include "product/product_view_model.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace quiverly;

namespace
{

FieldSchema driverSchema()
{
    return FieldSchema::fromBackendFields(QJsonArray{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("name")}, {QStringLiteral("type"), QStringLiteral("char")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("list_price")},
            {QStringLiteral("type"), QStringLiteral("float")}}});
}

void print(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: draft_driver FILE ACCOUNT prepare|show|save-current\n", stderr);
        return 2;
    }
    auto drafts = std::make_shared<DraftStore>(arguments.at(1));
    auto repository = std::make_shared<test::FakeProductRepository>();
    ProductViewModel viewModel(nullptr, nullptr, driverSchema(), repository, nullptr, drafts);
    viewModel.restoreDrafts(arguments.at(2));
    const QString command = arguments.at(3);

    if (command == u"prepare") {
        viewModel.updateField(0, QStringLiteral("name"), QStringLiteral("Chaise bleue"));
        viewModel.updateField(0, QStringLiteral("list_price"), QStringLiteral("129.90"));
        viewModel.addProduct();
        viewModel.updateField(1, QStringLiteral("name"), QStringLiteral("Table ronde"));
        viewModel.setCurrentProductIndex(0);
        QObject::connect(drafts.get(), &DraftStore::written, [] { print("ready"); });
        return QCoreApplication::exec();
    }
    if (command == u"show") {
        QJsonArray names;
        for (const Product& product : viewModel.products()) {
            names.append(valueText(product.values.value(QStringLiteral("name")).value_or(QJsonValue())));
        }
        print(QJsonDocument(QJsonObject{{QStringLiteral("current"), int(viewModel.currentProductIndex())},
                                {QStringLiteral("names"), names}})
                  .toJson(QJsonDocument::Compact));
        return 0;
    }
    if (command == u"save-current") {
        test::runTask(viewModel.saveProduct(nullptr));
        viewModel.flushDrafts();
        return repository->calls.size() == 1 ? 0 : 1;
    }
    return 2;
}
