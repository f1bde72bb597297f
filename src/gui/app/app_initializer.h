#pragma once

#include "product/field_schema.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace quiverly {

class Navigator;

// The start-up screen: logo, spinner and "Loading Quiverly..." while it decides where the user
// lands. With a stored session it loads the company's field schema and CRM description and opens
// the product page; otherwise, or when the session is refused, it opens sign-in. It always leaves
// by replacing itself.
class AppInitializer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppInitializer)

public:
    static constexpr int kStartupRequestTimeoutMs = 10'000;

    // Builds the product page from the loaded schema (absent when empty) and CRM description.
    using ProductPageFactory =
        std::function<QWidget*(std::optional<FieldSchema> fieldSchema, std::optional<QJsonObject> crmConnectionInfo)>;

    explicit AppInitializer(Navigator* navigator, QWidget* parent = nullptr);

    // Starts the start-up sequence (once).
    void start();

    // Replaces the page opened after a successful start (the product page registers itself here).
    static void setProductPageFactory(ProductPageFactory factory);
    // The factory set above (empty when none is set); the sign-in screens open the same page.
    static const ProductPageFactory& productPageFactory();
    // Time limit of each start-up request (tests shorten it).
    static void setStartupRequestTimeoutMs(int timeoutMs);

private:
    QCoro::Task<> _initializeApp();
    static QCoro::Task<std::optional<QJsonObject>> fetchCrmConnection(bool isCrmConfigured);
    static QCoro::Task<FieldSchema> fetchFieldSchema(bool isCrmConfigured);
    static QCoro::Task<> startAnalytics();
    void openProductPage(const FieldSchema& fieldSchema, const std::optional<QJsonObject>& crmConnectionInfo);
    // Sends queued error reports when the application is paused or quits; lives as long as the process.
    static void installLifecycleFlush();

    Navigator* m_navigator;
    bool m_started = false;
};

} // namespace quiverly
