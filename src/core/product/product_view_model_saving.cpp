// Saving products: one at a time, through the active repository, with the outcome told.
#include "product/product_view_model.h"

#include "auth/error_messages.h"
#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "l10n/app_localizations.h"
#include "product/draft_store.h"
#include "product/duplicate_lookup.h"
#include "product/product_presenter.h"
#include "product/product_repository.h"
#include "telemetry/error_reporting_service.h"

#include <QPointer>
namespace quiverly
{

namespace
{

// Length of the "Error: " prefix of a repository's failure text.
constexpr qsizetype kErrorPrefixLength = 7;

// The text of a value that the user would recognise as a name; nullopt when unfilled or blank.
std::optional<QString> nameText(const ProductValues& values, const QString& key)
{
    const std::optional<QJsonValue> value = values.value(key);
    if (!value) {
        return std::nullopt;
    }
    const QString text = valueText(*value);
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The text of `key` + "_one" or "_other" for `count`.
QString countedText(QStringView key, int count, const AppLocalizations::Params& params)
{
    const QString suffix = count == 1 ? QStringLiteral("_one") : QStringLiteral("_other");
    return AppLocalizations::of().translate(QString(key.toString() + suffix), params);
}

} // namespace

// --- saving --------------------------------------------------------------------------------------

class ProductViewModel::SavingScope
{
public:
    explicit SavingScope(ProductViewModel* viewModel)
        : m_viewModel(viewModel)
    {
        m_viewModel->setSaving(true);
    }
    ~SavingScope()
    {
        if (m_viewModel) {
            m_viewModel->setSaving(false);
        }
    }
    Q_DISABLE_COPY_MOVE(SavingScope)

private:
    QPointer<ProductViewModel> m_viewModel;
};

void ProductViewModel::stopSaving()
{
    if (!m_saving) {
        return;
    }
    m_saveScope.cancel();
    // The request under way ends now rather than with its answer.
    if (m_repository) {
        m_repository->cancelRequests();
    }
}

void ProductViewModel::setSaving(bool saving)
{
    if (m_saving == saving) {
        return;
    }
    m_saving = saving;
    Q_EMIT savingChanged(saving);
}

bool ProductViewModel::isAuthError(const QString& message)
{
    const QString lower = message.toLower();
    for (QStringView marker :
        {QStringView(u"not authenticated"), QStringView(u"please login"), QStringView(u"please authenticate"),
            QStringView(u"session expired"), QStringView(u"unauthorized"), QStringView(u"401")}) {
        if (lower.contains(marker)) {
            return true;
        }
    }
    return false;
}

std::optional<ProductViewModel::SaveFailure> ProductViewModel::failureOfResult(const QJsonValue& result)
{
    if (result.isString() && result.toString().startsWith(u"Error:")) {
        QString message = result.toString();
        if (message.size() > kErrorPrefixLength) {
            message = message.mid(kErrorPrefixLength);
        }
        return SaveFailure{message, message, isAuthError(message)};
    }
    if ((result.isString() && result.toString() == u"false") || (result.isBool() && !result.toBool())) {
        // The report keeps the English text; the user reads it in the interface language.
        return SaveFailure{QStringLiteral("Unknown error"), AppLocalizations::of().unknownError(), false};
    }
    return std::nullopt;
}

ProductViewModel::SaveFailure ProductViewModel::failureOfException(const std::exception_ptr& error)
{
    SaveFailure failure;
    // The text form names the request and status; the user sees the server's message or a
    // plain-language one instead.
    failure.message = describeException(error);
    failure.userMessage = getUserFriendlyErrorMessage(error);
    failure.isAuth = isAuthError(failure.message) || isAuthError(failure.userMessage) || httpStatusOf(error) == 401;
    return failure;
}

QString ProductViewModel::_getProductName(const ProductValues& values)
{
    if (auto title = nameText(values, QStringLiteral("title"))) {
        return *title;
    }
    if (auto name = nameText(values, QStringLiteral("name"))) {
        return *name;
    }
    return AppLocalizations::of().productDefaultName();
}

void ProductViewModel::setAuthError()
{
    m_hasAuthError = true;
    Q_EMIT changed();
}

void ProductViewModel::_reportSaveError(const QString& message, const QString& operation) const
{
    try {
        if (!m_errorReporting) {
            return;
        }
        m_errorReporting->reportError(operation + QStringLiteral(", crmType=") + m_repository->typeName(),
            QStringLiteral("Product save failed: ") + message, QStringLiteral("error"));
    } catch (...) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Could not report a save failure: ")
                + describeException(std::current_exception());
    }
}

void ProductViewModel::_handleSaveError(
    const std::shared_ptr<ProductPresenter>& context, const QString& productName, const SaveFailure& failure)
{
    if (failure.isAuth) {
        setAuthError();
        return;
    }
    _reportSaveError(failure.message, QStringLiteral("saveProduct"));
    if (context && context->isShown()) {
        context->showPopup(
            AppLocalizations::of().translate(u"error_saving_product", {{QStringLiteral("name"), productName}}),
            failure.userMessage, ResultIcon::Error, ResultColor::kError);
    }
}

QCoro::Task<> ProductViewModel::saveProduct(std::shared_ptr<ProductPresenter> context)
{
    if (m_saving) {
        qCDebug(lcProduct) << "A save is running: this one is not started";
        co_return;
    }
    const SavingScope saving(this);
    const QPointer<ProductViewModel> self(this);
    const std::shared_ptr<ProductRepository> repository = m_repository;
    const Product product = m_products.at(m_currentProductIndex);

    const ProductValues data = repository->filterProduct(product.values);
    if (data.isEmpty()) {
        if (context && context->isShown()) {
            context->showNotice(QStringLiteral("tooltip_no_product_data"),
                AppLocalizations::of().translate(u"tooltip_no_product_data"));
        }
        co_return;
    }
    const ProductValues payload = repository->processProductData(data, m_fieldSchema);
    const StopToken stop = m_saveScope.token();
    if (const std::shared_ptr<DuplicateLookup> lookup = m_duplicateLookup) {
        const QList<PendingSave> pending{PendingSave{_getProductName(product.values), payload}};
        const QList<bool> keep = co_await lookup->confirmSaves(pending, context);
        if (!self || !keep.value(0) || stop.stopRequested()) {
            co_return;
        }
    }

    std::optional<SaveFailure> failure;
    bool cancelled = false;
    try {
        const QJsonValue result = co_await repository->createProduct(payload, product.attributes, context);
        failure = failureOfResult(result);
    } catch (...) {
        // A request stopped by its owner (a sign-out) is no failure to show or report.
        cancelled = isCancellation(std::current_exception());
        failure = failureOfException(std::current_exception());
    }
    if (!self || cancelled || stop.stopRequested()) {
        co_return; // the page and its view model are gone, or the save was stopped
    }
    if (failure) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Save failed: ") + failure->message;
        _handleSaveError(context, _getProductName(product.values), *failure);
        co_return;
    }
    if (context && context->isShown()) {
        // A direct CRM is named: after a CRM sign-in the page saves through the back-office until
        // it is opened again, and the user should see where the product went.
        const AppLocalizations l10n = AppLocalizations::of();
        const QString destination = repository->destinationLabel();
        const QString message = destination.isEmpty()
            ? l10n.productSavedSuccessfully()
            : l10n.translate(u"saved_to", {{QStringLiteral("destination"), destination}});
        context->showPopup(l10n.saveResultSuccess(), message, ResultIcon::CheckCircle, ResultColor::kSuccess);
    }
    // The list may have changed while the product was sent: the saved one leaves it, wherever it
    // is, unless it was edited meanwhile (what was typed stays, as unsaved changes).
    _removeSuccessfulProducts(_unchangedSince({product}));
    if (m_clipboardViewModel) {
        m_clipboardViewModel->removeClipboardItems();
    }
    Q_EMIT changed();
}

QCoro::Task<> ProductViewModel::saveProducts(std::shared_ptr<ProductPresenter> context)
{
    if (m_saving) {
        qCDebug(lcProduct) << "A save is running: this save-all is not started";
        co_return;
    }
    const SavingScope saving(this);
    const QPointer<ProductViewModel> self(this);
    const std::shared_ptr<ProductRepository> repository = m_repository;
    const FieldSchema fields = m_fieldSchema;
    QList<quint64> savedKeys;
    int successCount = 0;
    int failureCount = 0;
    QStringList failedNames;
    QStringList failedErrors;

    // What each product sends; those with nothing to send are neither saved nor failed.
    QList<qsizetype> positions;
    QList<Product> sent;
    QList<ProductAttributes> attributes;
    QList<PendingSave> pending;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Product& product = m_products.at(i);
        QString name
            = AppLocalizations::of().translate(u"product_number", {{QStringLiteral("number"), QString::number(i + 1)}});
        if (auto text = nameText(product.values, QStringLiteral("name"))) {
            name = *text;
        } else if (auto title = nameText(product.values, QStringLiteral("title"))) {
            name = *title;
        }
        ProductValues payload = repository->processProductData(repository->filterProduct(product.values), fields);
        if (!payload.isEmpty()) {
            positions.append(i);
            sent.append(product);
            attributes.append(product.attributes);
            pending.append({name, std::move(payload)});
        }
    }
    QList<bool> keep(pending.size(), true);
    const StopToken stop = m_saveScope.token();
    if (const std::shared_ptr<DuplicateLookup> lookup = m_duplicateLookup; lookup && !pending.isEmpty()) {
        keep = co_await lookup->confirmSaves(pending, context);
        if (!self || !keep.contains(true) || stop.stopRequested()) {
            co_return; // nothing left to save: the list stays as it is
        }
    }

    // The progress dialog keeps the user from editing the list while a save runs.
    for (qsizetype k = 0; k < pending.size(); ++k) {
        if (!keep.value(k)) {
            continue; // the user chose not to save it again
        }
        if (stop.stopRequested()) {
            break; // stopped: what was saved leaves the list, the others stay
        }
        const qsizetype i = positions.at(k);
        const QString name = pending.at(k).name;
        const ProductValues payload = pending.at(k).values;
        std::optional<SaveFailure> failure;
        bool cancelled = false;
        try {
            const QJsonValue result = co_await repository->createProduct(payload, attributes.at(k), context);
            failure = failureOfResult(result);
        } catch (...) {
            cancelled = isCancellation(std::current_exception());
            failure = failureOfException(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (cancelled) {
            break; // stopped with its owner or account: the others stay in the list
        }
        if (!failure) {
            savedKeys.append(sent.at(k).key);
            ++successCount;
            continue;
        }
        if (failure->isAuth) {
            setAuthError();
            break; // the remaining saves would be refused too
        }
        qCDebug(lcProduct).noquote() << QStringLiteral("Save failed for product %1: ").arg(i + 1) + failure->message;
        _reportSaveError(failure->message, QStringLiteral("saveProducts"));
        failedNames.append(name);
        failedErrors.append(failure->userMessage);
        ++failureCount;
    }

    QList<Product> saved;
    for (const Product& product : std::as_const(sent)) {
        if (savedKeys.contains(product.key)) {
            saved.append(product);
        }
    }
    _removeSuccessfulProducts(_unchangedSince(saved));
    if (m_clipboardViewModel) {
        m_clipboardViewModel->removeClipboardItems();
    }
    if (context && context->isShown() && !stop.stopRequested()) {
        _showSaveAllSummary(*context, successCount, failureCount, failedNames, failedErrors);
    }
}

QList<quint64> ProductViewModel::_unchangedSince(const QList<Product>& sent) const
{
    QList<quint64> keys;
    for (const Product& before : sent) {
        const auto now = std::find_if(m_products.cbegin(), m_products.cend(),
            [&before](const Product& product) { return product.key == before.key; });
        if (now != m_products.cend() && *now == before) {
            keys.append(before.key);
        }
    }
    return keys;
}

void ProductViewModel::_removeSuccessfulProducts(const QList<quint64>& keys)
{
    QList<Product> kept;
    qsizetype current = -1;
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const Product& product = m_products.at(i);
        if (i == m_currentProductIndex) {
            current = kept.size(); // this product, or the one after it when it leaves
        }
        if (!keys.contains(product.key)) {
            kept.append(product);
        }
    }
    if (kept.size() == m_products.size()) {
        return;
    }
    m_products = std::move(kept);
    if (m_products.isEmpty()) {
        m_products.append(_createEmptyProduct());
    }
    m_currentProductIndex = qBound<qsizetype>(0, current, m_products.size() - 1);
    Q_EMIT changed();
}

void ProductViewModel::_showSaveAllSummary(ProductPresenter& context, int successCount, int failureCount,
    const QStringList& failedNames, const QStringList& failedErrors) const
{
    const AppLocalizations l10n = AppLocalizations::of();
    if (failureCount == 0) {
        context.showPopup(l10n.saveResultSuccess(),
            countedText(u"save_all_success", successCount, {{QStringLiteral("count"), QString::number(successCount)}}),
            ResultIcon::CheckCircle, ResultColor::kSuccess);
        return;
    }
    // The details come last: a product name is never read as a placeholder.
    const QString details = _formatFailedDetails(failedNames, failedErrors);
    if (successCount > 0) {
        context.showPopup(l10n.saveResultPartialSuccess(),
            countedText(u"save_all_partial", successCount,
                {{QStringLiteral("saved"), QString::number(successCount)},
                    {QStringLiteral("failed"), QString::number(failureCount)}, {QStringLiteral("details"), details}}),
            ResultIcon::Warning, ResultColor::kPartial);
        return;
    }
    context.showPopup(l10n.saveResultError(),
        countedText(u"save_all_failed", failureCount,
            {{QStringLiteral("count"), QString::number(failureCount)}, {QStringLiteral("details"), details}}),
        ResultIcon::Error, ResultColor::kError);
}

QString ProductViewModel::_formatFailedDetails(const QStringList& names, const QStringList& errors)
{
    QStringList lines;
    const qsizetype count = qMin(names.size(), errors.size());
    for (qsizetype i = 0; i < qMin<qsizetype>(count, kMaxFailedDetails); ++i) {
        lines.append(QStringLiteral("• ") + names.at(i) + QStringLiteral(": ") + errors.at(i));
    }
    if (count > kMaxFailedDetails) {
        lines.append(AppLocalizations::of().translate(
            u"failed_details_more", {{QStringLiteral("count"), QString::number(count - kMaxFailedDetails)}}));
    }
    return lines.join(u'\n');
}

} // namespace quiverly
