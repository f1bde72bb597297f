#include "net/network_access.h"

#include "base/service_locator.h"

#include <QNetworkAccessManager>

namespace quiverly
{

std::shared_ptr<QNetworkAccessManager> sharedNetworkAccessManager()
{
    auto& locator = ServiceLocator::instance();
    if (!locator.isRegistered<QNetworkAccessManager>()) {
        locator.registerLazySingleton<QNetworkAccessManager>([] { return std::make_shared<QNetworkAccessManager>(); });
    }
    return locator.get<QNetworkAccessManager>();
}

} // namespace quiverly
