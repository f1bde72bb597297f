#pragma once

#include "base/task_scope.h"
#include "fields/field_schema.h"
#include "product/product.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

class TestProductViewModel;

namespace quiverly
{

class BackendApiClient;
class ClipboardViewModel;
class DraftStore;
class DuplicateLookup;
class ProductPresenter;
class ProductRepository;
class ErrorReportingService;
class SecureStorageService;

// The products the user is preparing on the product page, the one being edited, every edit, and
// saving one or all of them through the repository chosen when the view model was built. Emits
// changed() once at the end of every operation that changes what the page shows.
//
// The list is never empty. Saved products leave it; failed ones stay with their values. One save
// runs at a time (isSaving()): a save or save-all asked for meanwhile does nothing. Work that
// completes later finds its product by its key (Product::key), never by a position noted before.
// A save refused because the sign-in is no longer valid shows no dialog: it sets hasAuthError(),
// and the page runs its session-expired flow.
//
// With a draft store, the list is kept on disk for the signed-in account and the company (see
// restoreDrafts): every change is written shortly after it happens, at most once per
// kDraftWriteDelayMs, a failed write is tried again after kDraftRetryDelayMs, and a confirmed
// sign-out removes the drafts.
class ProductViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductViewModel)

public:
    // How many failures the save-all summary lists one by one.
    static constexpr int kMaxFailedDetails = 3;
    // The longest a change waits before it is written to the drafts.
    static constexpr int kDraftWriteDelayMs = 300;
    // How long a failed draft write waits before it is tried again.
    static constexpr int kDraftRetryDelayMs = 5000;

    ProductViewModel(std::shared_ptr<BackendApiClient> apiClient,
        std::shared_ptr<ClipboardViewModel> clipboardViewModel, FieldSchema fieldSchema,
        std::shared_ptr<ProductRepository> repository, std::shared_ptr<SecureStorageService> secureStorage,
        std::shared_ptr<DraftStore> drafts = nullptr, QString draftCompany = {},
        std::shared_ptr<ErrorReportingService> errorReporting = nullptr, QObject* parent = nullptr);
    ~ProductViewModel() override;

    // --- state ---------------------------------------------------------------------------------
    const QList<Product>& products() const { return m_products; }
    qsizetype currentProductIndex() const { return m_currentProductIndex; }
    const Product& currentProduct() const { return m_products.at(m_currentProductIndex); }
    // Where the product with `key` is in the list now; -1 once it has left the list.
    qsizetype indexOfProduct(quint64 key) const;
    const FieldSchema& fieldSchema() const { return m_fieldSchema; }
    ProductRepository& repository() const { return *m_repository; }
    // The same repository, shared with work that may outlive this view model (signing out).
    std::shared_ptr<ProductRepository> sharedRepository() const { return m_repository; }
    const std::optional<QString>& userEmail() const { return m_userEmail; }
    const std::optional<QString>& userRole() const { return m_userRole; }
    // The back-office client the view model works with, for the screens of the same page.
    std::shared_ptr<BackendApiClient> apiClient() const { return m_apiClient; }
    const std::optional<QString>& userName() const { return m_userName; }
    bool hasAuthError() const { return m_hasAuthError; }

    // --- list and edits --------------------------------------------------------------------------
    void addProduct();
    // The current index is kept unless it falls past the end; removing the only product leaves a
    // new empty one.
    void removeProduct(qsizetype index);
    void setCurrentProductIndex(qsizetype index);
    // Only fields of the schema; nullopt clears the field. Setting "uom_id" also fills an unset
    // "uom_po_id" (the purchase unit follows the sales unit until it is set on its own).
    void updateField(qsizetype index, const QString& fieldName, const std::optional<QString>& value);
    // Sets a value in the current product without the schema check (images from an extraction).
    void updateProduct(const QString& fieldName, const std::optional<QString>& value);
    // Merges into an existing attribute without repeating values.
    void addAttribute(qsizetype index, const QString& name, const QStringList& values);
    void removeAttributeByName(qsizetype index, const QString& name);
    void clearAll();
    // Whether signing out would lose anything the user entered.
    bool hasAnyFilledData() const;

    // --- drafts ------------------------------------------------------------------------------------
    // Binds the drafts to `account` and `company` (when empty, the company given at construction)
    // and brings back the drafts stored for them: they replace a list that holds nothing the user
    // entered, else they follow what the user entered meanwhile. From then on the list is kept.
    // Fields the schema no longer has are dropped; the other values are kept.
    // `formerAccount`: the key earlier versions filed this account's drafts under, adopted first.
    void restoreDrafts(const QString& account, const QString& company = {}, const QString& formerAccount = {});
    // Writes a pending change now.
    void flushDrafts();
    bool hasDraftAccount() const { return m_draftAccount.has_value(); }

    // --- saving ------------------------------------------------------------------------------------
    // With a look-up, products that the destination seems to hold already are only saved once
    // the user agrees (see DuplicateLookup::confirmSaves).
    void setDuplicateLookup(std::shared_ptr<DuplicateLookup> lookup) { m_duplicateLookup = std::move(lookup); }
    // `context` shows the dialogs; it may be null (nothing shown).
    QCoro::Task<> saveProduct(std::shared_ptr<ProductPresenter> context);
    QCoro::Task<> saveProducts(std::shared_ptr<ProductPresenter> context);
    // Whether a save or save-all is running (from its first step to its result).
    bool isSaving() const { return m_saving; }
    // Stops a running save after the step it is in (signing out, quitting): no further product is
    // sent, nothing more is shown, and the products not yet saved stay in the list.
    void stopSaving();
    static bool isAuthError(const QString& message);
    void clearAuthError() { m_hasAuthError = false; }

    // Removes the account's stored products (signing out on purpose leaves nothing on disk).
    void discardDrafts();

    // --- session ----------------------------------------------------------------------------------
    // The stored key and user id; absent when either is missing (the user must sign in again).
    QCoro::Task<std::optional<std::pair<QString, QString>>> getApiKeyAndUid();
    QCoro::Task<> loadUserInfo();

Q_SIGNALS:
    void changed();
    // The drafts could not be written (once for a run of failures); they are tried again.
    void draftsNotKept();
    // A save started or ended.
    void savingChanged(bool saving);

private:
    // The outcome of one createProduct call: nullopt for a saved product, else the failure text
    // (without the "Error: " prefix) and the text for the user.
    struct SaveFailure {
        QString message; // what the error report and the auth check see
        QString userMessage; // what the dialog shows
        bool isAuth = false;
    };
    static std::optional<SaveFailure> failureOfResult(const QJsonValue& result);
    static SaveFailure failureOfException(const std::exception_ptr& error);

    void _handleSaveError(
        const std::shared_ptr<ProductPresenter>& context, const QString& productName, const SaveFailure& failure);
    void _reportSaveError(const QString& message, const QString& operation) const;
    // Removes the products with these keys; the current product stays current when it is not one
    // of them, else the one that followed it becomes current.
    void _removeSuccessfulProducts(const QList<quint64>& keys);
    // The keys of the products of `sent` that are still in the list exactly as they were sent.
    QList<quint64> _unchangedSince(const QList<Product>& sent) const;
    void setSaving(bool saving);
    // Marks a save as running for as long as it exists (held by the save's coroutine).
    class SavingScope;
    void _showSaveAllSummary(ProductPresenter& context, int successCount, int failureCount,
        const QStringList& failedNames, const QStringList& failedErrors) const;
    void setAuthError();
    void scheduleDraftWrite();
    void writeDrafts();
    Product fitToSchema(const Product& stored) const;

    std::shared_ptr<BackendApiClient> m_apiClient;
    std::shared_ptr<ClipboardViewModel> m_clipboardViewModel;
    FieldSchema m_fieldSchema;
    std::shared_ptr<ProductRepository> m_repository;
    std::shared_ptr<SecureStorageService> m_secureStorage;
    // Save failures are reported here (none: not reported).
    std::shared_ptr<ErrorReportingService> m_errorReporting;
    std::shared_ptr<DuplicateLookup> m_duplicateLookup;

    QList<Product> m_products;
    qsizetype m_currentProductIndex = 0;
    std::optional<QString> m_userEmail;
    std::optional<QString> m_userRole;
    std::optional<QString> m_userName;
    bool m_hasAuthError = false;
    bool m_saving = false;

    std::shared_ptr<DraftStore> m_drafts;
    QString m_draftCompany;
    std::optional<QString> m_draftAccount;
    QTimer m_draftTimer;
    // The saves this view model runs; their stop token is read between steps.
    TaskScope m_saveScope;

public:
    // A product with the schema's default values and nothing else (the fetch-all flow compares the
    // last product with it to reuse an untouched one).
    Product _createEmptyProduct() const;

private:
    friend class ::TestProductViewModel;
    // --- internals, open to tests -------------------------------------------------------------------
    std::optional<QJsonValue> _extractDefaultValue(const QString& fieldName, const QJsonValue& defaultValue) const;
    static QString _getProductName(const ProductValues& values);
    static QString _formatFailedDetails(const QStringList& names, const QStringList& errors);
};

} // namespace quiverly
