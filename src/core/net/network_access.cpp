#include "net/network_access.h"

#include "base/service_locator.h"

#include <QNetworkAccessManager>

namespace quiverly
{

std::shared_ptr<QNetworkAccessManager> sharedNetworkAccessManager()
{
    auto& locator = ServiceLocator::instance();
    if (!locator.isRegistered<QNetworkAccessManager>()) {
        locator.registerLazySingleton<QNetworkAccessManager>([] {
            auto network = std::make_shared<QNetworkAccessManager>();
            // Whatever a caller forgets, a redirect never takes a request (and the credentials in
            // its headers) to another origin. Page downloads ask for their own, verified policy.
            network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
            return network;
        });
    }
    return locator.get<QNetworkAccessManager>();
}

} // namespace quiverly
