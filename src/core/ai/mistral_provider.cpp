#include "ai/mistral_provider.h"

#include <QJsonDocument>

namespace quiverly
{

AIProviderException MistralProvider::errorFor(int status, const QByteArray& body) const
{
    const QJsonValue topLevel = QJsonDocument::fromJson(body).object().value(u"message");
    const QString message = withoutKey(topLevel.isString() ? topLevel.toString() : errorObjectMessage(body));
    return AIProviderException(message, QStringLiteral("HTTP %1").arg(status),
        AIProviderException::shouldFallbackForStatus(status) || AIProviderException::shouldFallbackForError(message));
}

} // namespace quiverly
