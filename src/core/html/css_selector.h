#pragma once

#include <QString>

struct mycss_selectors_list;

namespace quiverly
{

// A CSS selector (or selector group) compiled once and kept for the life of the process. Only
// selectors the program itself owns may be compiled: some malformed selectors crash the library.
class CssSelector
{
public:
    // The cached compiled form of `selector`; an invalid selector gives an object whose isValid()
    // is false and which matches nothing.
    static const CssSelector& get(const QString& selector);

    bool isValid() const { return m_list != nullptr; }
    const QString& text() const { return m_text; }
    mycss_selectors_list* list() const { return m_list; }

    CssSelector(QString text, mycss_selectors_list* list)
        : m_text(std::move(text))
        , m_list(list)
    {
    }

private:
    QString m_text;
    mycss_selectors_list* m_list = nullptr;
};

} // namespace quiverly
