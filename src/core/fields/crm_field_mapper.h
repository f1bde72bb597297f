#pragma once

#include <QString>

#include <optional>

namespace quiverly
{

// Which CRM field holds a generic product property ("name", "price", "imageUrl", ...).
class CrmFieldMapper
{
public:
    // Absent when the CRM type (any letter case) or the generic name is unknown.
    static std::optional<QString> getCrmFieldName(const QString& crmType, const QString& genericName);
};

} // namespace quiverly
