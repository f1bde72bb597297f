/*
 * Adapts the OpenAI-format provider to Mistral's error bodies. errorFor takes the top-level
 * "message" string; failing that, it takes the first "detail" entry's location path and text. It
 * strips the key from the text and decides fallback from the status or the message.
 * refusesStructuredMode also counts a 422 as a refusal.
 */
#include "ai/mistral_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace quiverly
{

AIProviderException MistralProvider::errorFor(int status, const QByteArray& body) const
{
    const QJsonValue topLevel = QJsonDocument::fromJson(body).object().value(u"message");
    // When "message" is not a string, errorObjectMessage reads the body for a fallback text.
    QString text = topLevel.isString() ? topLevel.toString() : errorObjectMessage(body);
    // A request the service could not validate (422) names the failing place under "detail".
    const QJsonArray details = topLevel.toObject().value(u"detail").toArray();
    // Only the first detail counts. Its loc steps join with dots, with numeric steps written as
    // numbers, so loc ["body","messages",0] with msg "Field required" gives "body.messages.0:
    // Field required".
    if (!topLevel.isString() && !details.isEmpty()) {
        const QJsonObject first = details.at(0).toObject();
        QStringList place;
        for (const QJsonValue& step : first.value(u"loc").toArray()) {
            place.append(step.isString() ? step.toString() : QString::number(step.toInt()));
        }
        text = place.join(u'.') + QStringLiteral(": ") + first.value(u"msg").toString();
    }
    // The text passes through withoutKey before it is stored in the exception or matched for
    // fallback.
    const QString message = withoutKey(text);
    return AIProviderException(message, QStringLiteral("HTTP %1").arg(status),
        AIProviderException::shouldFallbackForStatus(status) || AIProviderException::shouldFallbackForError(message));
}

bool MistralProvider::refusesStructuredMode(int status, const QByteArray& body) const
{
    constexpr int kBadRequest = 400;
    constexpr int kUnprocessable = 422;
    return (status == kBadRequest || status == kUnprocessable)
        && saysUnsupported(body, {"response_format", "json_schema"});
}

} // namespace quiverly
