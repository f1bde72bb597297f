#include "extraction/url_pattern.h"

#include <QRegularExpression>

namespace quiverly
{

bool isUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    // QRegularExpression's "$" also matches before a final line break; \z does not.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^https?:\/\/(www\.)?[-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-zA-Z0-9()]{1,6}\b([-a-zA-Z0-9()@:%_\+.~#?&//=]*)\z)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(trimmed).hasMatch();
}

} // namespace quiverly
