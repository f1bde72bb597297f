#pragma once

#include "product/product_repository.h"

#include <QSet>

#include <memory>

class TestOdooConnector;

namespace quiverly
{

class OdooDirectService;

// Writes products straight into an Odoo database: a product template without the fields Odoo
// computes itself, then, per attribute, the attribute (found by name or created), its values
// (found under that attribute or created) and the template's attribute line.
class OdooDirectRepository final : public ProductRepository
{
public:
    // The fields Odoo computes itself; never sent when creating a template.
    static const QSet<QString>& computedFields();

    explicit OdooDirectRepository(std::shared_ptr<OdooDirectService> service);

    RepositoryKind kind() const override { return RepositoryKind::OdooDirect; }
    QString typeName() const override { return QStringLiteral("OdooDirectRepository"); }

    // The new template's id; a failure becomes the text "Error: " + the failure's text form. An
    // attribute that cannot be saved is logged with Odoo's message and skipped; the template stays
    // saved and the page is told how many attributes were not saved.
    QCoro::Task<QJsonValue> createProduct(
        ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context) override;
    // Forgets the key and user id held in memory.
    QCoro::Task<> logout() override;
    // Aborts the calls to the server under way (a save stopped by quitting or signing out).
    void cancelRequests() override;
    QString destinationLabel() const override;

    OdooDirectService& service() const { return *m_service; }

protected:
    std::optional<QString> alwaysSentKey() const override { return QStringLiteral("detailed_type"); }

private:
    // Creates each attribute with its values and line; returns how many were abandoned.
    static QCoro::Task<int> _createProductAttributes(
        std::shared_ptr<OdooDirectService> service, qint64 templateId, ProductAttributes attributes);
    static QCoro::Task<> createAttribute(
        std::shared_ptr<OdooDirectService> service, qint64 templateId, QString name, QStringList values);

    std::shared_ptr<OdooDirectService> m_service;

private:
    friend class ::TestOdooConnector;
    // The values sent for a new template: no computed field, no empty value, in the given order.
    static QJsonObject _filterProductForCreate(const ProductValues& values);
};

} // namespace quiverly
