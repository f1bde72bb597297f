#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quiverly
{

// Where one retailer's pages keep their product data. Each selector field lists CSS selectors
// separated by ", ", tried in order.
struct SiteSelectors {
    QString nameSelectors;
    QString priceSelectors;
    QString imageSelectors;
    std::optional<QString> skuSelectors;
    std::optional<QString> brandSelectors;
    std::optional<QString> descriptionSelectors;
    // The product data only exists after the page's scripts ran.
    bool requiresJavaScript = false;

    // The parts of a selector field: split on exactly ", ", each trimmed.
    static QStringList split(const QString& selectors);
};

// Finds the selector entry of a page address; the extractors take one so that tests can add sites
// (the sandbox's pages) without touching the built-in table.
using SiteSelectorLookup = std::function<std::optional<SiteSelectors>(const QString& url)>;

// The built-in per-retailer selectors, keyed by the retailer's domain (without "www.").
class SiteSelectorRegistry
{
public:
    struct Entry {
        QString key;
        SiteSelectors selectors;
    };

    // The entries in match order.
    static const QList<Entry>& entries();

    // First pass: a host equal to a key or to "www." + key. Second pass: the first key whose part
    // before its first "." occurs anywhere in the host. Absent for no match or no host.
    static std::optional<SiteSelectors> getSelectorsForUrl(const QString& url);
    static bool requiresJavaScript(const QString& url);

    // Every selector of every entry, for the test that compiles all the program's selectors.
    static QStringList allSelectors();
};

} // namespace quiverly
