/*
 * Keeps one Entry per type plus the registration order, which reset() walks from the back so newer
 * services are disposed first.
 */
#include "base/service_locator.h"

#include <algorithm>

namespace quiverly
{

ServiceLocator& ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

void ServiceLocator::put(std::type_index type, Entry entry)
{
    // Re-registering disposes the old entry and moves the type to the end of the order.
    if (m_entries.count(type)) {
        remove(type);
    }
    m_entries.emplace(type, std::move(entry));
    m_order.push_back(type);
}

ServiceLocator::Entry& ServiceLocator::find(std::type_index type)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end()) {
        throw ServiceNotRegisteredException(
            QStringLiteral("%1 is not registered").arg(QString::fromLatin1(type.name())));
    }
    return it->second;
}

void ServiceLocator::remove(std::type_index type)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end()) {
        return;
    }
    // Moved out and erased before disposal, so the dispose action already sees the type as
    // unregistered.
    Entry entry = std::move(it->second);
    m_entries.erase(it);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), type), m_order.end());
    if (entry.dispose && entry.instance) {
        entry.dispose(entry.instance.get());
    }
}

void ServiceLocator::reset()
{
    while (!m_order.empty()) {
        remove(m_order.back());
    }
}

} // namespace quiverly
