// The product list's drafts: restored at sign-in, written shortly after each change.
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

// --- drafts --------------------------------------------------------------------------------------

void ProductViewModel::restoreDrafts(const QString& account, const QString& company, const QString& formerAccount)
{
    const QString draftCompany = company.isEmpty() ? m_draftCompany : company;
    if (!m_drafts || account.isEmpty() || (m_draftAccount == account && m_draftCompany == draftCompany)) {
        return;
    }
    m_draftAccount = account;
    m_draftCompany = draftCompany;
    if (!formerAccount.isEmpty() && formerAccount != account) {
        m_drafts->adopt(formerAccount, account, m_draftCompany);
    }
    const std::optional<DraftStore::Drafts> stored = m_drafts->load(account, m_draftCompany);
    if (!stored) {
        if (hasAnyFilledData()) {
            scheduleDraftWrite(); // what the user entered meanwhile is kept under this account
        }
        return;
    }
    QList<Product> restored;
    for (const Product& product : stored->products) {
        restored.append(fitToSchema(product));
    }
    if (hasAnyFilledData()) {
        // The user typed before the account was known (the keychain may have asked first): what
        // they entered stays where it is, the stored products follow it. The current product and
        // the indexes of the list the user works on do not move.
        m_products.append(std::move(restored));
    } else {
        m_products = std::move(restored);
        m_currentProductIndex = qBound<qsizetype>(0, stored->currentIndex, m_products.size() - 1);
    }
    qCDebug(lcProduct).noquote() << QStringLiteral("Restored %1 draft product(s)").arg(stored->products.size());
    Q_EMIT changed();
}

Product ProductViewModel::fitToSchema(const Product& stored) const
{
    Product product = _createEmptyProduct();
    for (const QString& key : stored.values.keys()) {
        if (m_fieldSchema.contains(key) || product.values.contains(key)) {
            product.values.insert(key, stored.values.value(key));
        }
    }
    product.attributes = stored.attributes;
    return product;
}

void ProductViewModel::scheduleDraftWrite()
{
    if (m_drafts && m_draftAccount && !m_draftTimer.isActive()) {
        m_draftTimer.start(kDraftWriteDelayMs);
    }
}

void ProductViewModel::flushDrafts()
{
    if (m_draftTimer.isActive()) {
        m_draftTimer.stop();
        writeDrafts();
    }
}

void ProductViewModel::writeDrafts()
{
    if (!m_drafts || !m_draftAccount) {
        return;
    }
    // An empty list leaves no rows of this process behind; other processes' rows stay.
    const bool written = hasAnyFilledData()
        ? m_drafts->save(*m_draftAccount, m_draftCompany, m_products, m_currentProductIndex)
        : m_drafts->save(*m_draftAccount, m_draftCompany, {}, 0);
    if (!written) {
        m_draftTimer.start(kDraftRetryDelayMs); // the store has told the user; it is tried again
    }
}

void ProductViewModel::discardDrafts()
{
    m_draftTimer.stop();
    if (m_drafts && m_draftAccount) {
        m_drafts->remove(*m_draftAccount, m_draftCompany);
    }
    m_draftAccount.reset();
}

} // namespace quiverly
