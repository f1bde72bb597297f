#pragma once

#include <memory>

class QNetworkAccessManager;

namespace quiverly
{

// The process's one QNetworkAccessManager, held by the service registry (registered on first use).
std::shared_ptr<QNetworkAccessManager> sharedNetworkAccessManager();

} // namespace quiverly
