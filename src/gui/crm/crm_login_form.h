#pragma once

#include "base/task_scope.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QAction;

class TestCrmLogin;

namespace quiverly
{

class CrmConnector;
class Spinner;
class UrlOpener;

// The CRM sign-in form that the product page shows while no direct CRM credentials are
// confirmed: the Odoo login form, or the Shopify form when the description's crmType says so.
// A successful connection stores and registers it and emits connected().
class CrmLoginForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CrmLoginForm)

public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kButtonHeight = 48;
    static constexpr QRgb kShopifyGreen = 0xFF96BF48;

    CrmLoginForm(std::shared_ptr<CrmConnector> connector, std::shared_ptr<UrlOpener> urlOpener,
        std::optional<QJsonObject> crmConnectionInfo, QWidget* parent = nullptr);
    ~CrmLoginForm() override;

    // The Shopify form when the description's crmType (or "CRM"), lower-cased, is "shopify".
    static bool isShopifyType(const std::optional<QJsonObject>& crmConnectionInfo);
    bool isShopifyForm() const { return m_shopify; }
    bool isCrmConnecting() const { return m_isCrmConnecting; }
    const std::optional<QString>& crmError() const { return m_crmError; }

Q_SIGNALS:
    void connected();

protected:
    void changeEvent(QEvent* event) override;

private:
    void _buildCrmLoginForm();
    void _buildOdooLoginForm(QWidget* column);
    void _buildShopifyLoginForm(QWidget* column);
    void buildHeader(QWidget* column, const QString& icon, const QColor& iconColor, const QString& subtitle,
        const std::optional<QUrl>& link);
    bool validate();
    void finishAttempt(const std::optional<QString>& error);
    void retranslate();
    void refresh();

    std::shared_ptr<CrmConnector> m_connector;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::optional<QJsonObject> m_info;
    bool m_shopify = false;
    bool m_isCrmConnecting = false;
    bool m_obscureCrmPassword = true;
    bool m_validated = false;
    std::optional<QString> m_crmError;

    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_usernameLabel = nullptr;
    QLineEdit* m_username = nullptr;
    QLabel* m_usernameError = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QAction* m_passwordEye = nullptr;
    // Each field's leading mark and the label whose text names it.
    QList<QPair<QAction*, QLabel*>> m_fieldMarks;
    QLabel* m_passwordError = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_button = nullptr;
    Spinner* m_spinner = nullptr;
    // The sign-in under way: its result is not applied once the form has gone. Last, so that it
    // goes first.
    TaskScope m_work;

private:
    friend class ::TestCrmLogin;
    // Validates the Odoo form and signs in.
    void _handleCrmLogin();
    void _handleShopifyLogin();
};

} // namespace quiverly
