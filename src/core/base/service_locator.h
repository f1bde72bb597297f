#pragma once

#include "base/app_exception.h"

#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace quiverly
{

QUIVERLY_DECLARE_EXCEPTION(ServiceNotRegisteredException);

// Process-wide registry of long-lived services, keyed by type.
// Three kinds of registration: lazy single instance (built on first lookup, optional disposal on
// unregister), single instance (already built), and factory with a parameter (built on every call).
// Registrations live until unregistered; tests start from a fresh registry with reset().
class ServiceLocator final
{
public:
    static ServiceLocator& instance();

    template <class T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> builder, std::function<void(T&)> dispose = {})
    {
        Entry entry;
        entry.builder = [b = std::move(builder)]() -> std::shared_ptr<void> { return b(); };
        if (dispose) {
            entry.dispose = [d = std::move(dispose)](void* p) { d(*static_cast<T*>(p)); };
        }
        put(typeid(T), std::move(entry));
    }

    template <class T>
    void registerSingleton(std::shared_ptr<T> service)
    {
        Entry entry;
        entry.instance = std::move(service);
        put(typeid(T), std::move(entry));
    }

    template <class T, class P>
    void registerFactoryParam(std::function<std::unique_ptr<T>(P)> builder)
    {
        Entry entry;
        entry.factory = std::function<std::unique_ptr<T>(P)>(std::move(builder));
        put(typeid(T), std::move(entry));
    }

    // The single instance of T; builds a lazy one on first use. Throws when T is not registered.
    template <class T>
    std::shared_ptr<T> get()
    {
        Entry& entry = find(typeid(T));
        if (!entry.instance) {
            if (!entry.builder) {
                throw ServiceNotRegisteredException(QStringLiteral("%1 is a factory, not a single instance")
                                                        .arg(QString::fromLatin1(typeid(T).name())));
            }
            entry.instance = entry.builder();
        }
        return std::static_pointer_cast<T>(entry.instance);
    }

    // A new T from a parameter factory, owned by the caller.
    template <class T, class P>
    std::unique_ptr<T> create(P param)
    {
        Entry& entry = find(typeid(T));
        auto* factory = std::any_cast<std::function<std::unique_ptr<T>(P)>>(&entry.factory);
        if (!factory) {
            throw ServiceNotRegisteredException(
                QStringLiteral("%1 has no factory for this parameter").arg(QString::fromLatin1(typeid(T).name())));
        }
        return (*factory)(std::move(param));
    }

    template <class T>
    bool isRegistered() const
    {
        return m_entries.count(typeid(T)) != 0;
    }

    // The instance of T when it is registered and already built (a lazy one is not built by this).
    template <class T>
    std::shared_ptr<T> existing() const
    {
        const auto it = m_entries.find(typeid(T));
        return it == m_entries.end() ? nullptr : std::static_pointer_cast<T>(it->second.instance);
    }

    // Removes the registration of T, running its disposal action on a built lazy instance.
    template <class T>
    void unregister()
    {
        remove(typeid(T));
    }

    // Unregisters everything, newest first (tests only).
    void reset();

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> builder;
        std::function<void(void*)> dispose;
        std::shared_ptr<void> instance;
        std::any factory;
    };

    ServiceLocator() = default;
    void put(std::type_index type, Entry entry);
    Entry& find(std::type_index type);
    void remove(std::type_index type);

    std::map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order;
};

} // namespace quiverly
