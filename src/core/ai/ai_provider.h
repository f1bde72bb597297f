#pragma once

#include "ai/ai_extraction_result.h"
#include "ai/ai_field_definition.h"
#include "ai/ai_limits.h"
#include "ai/ai_page_source.h"
#include "ai/ai_provider_config.h"
#include "ai/ai_provider_exception.h"
#include "ai/ai_usage.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

// One AI provider: prepares the product page, sends the prompt in the provider's wire format and
// reads the JSON object of its reply. The adapters keep nothing between calls.
class AIProvider
{
public:
    // Prompt parts are cut beyond these sizes, the cut marked by kTruncatedMark.
    static constexpr qsizetype kMaxJsonLdChars = 2000;
    static constexpr qsizetype kMaxOgTagChars = 500;
    static constexpr qsizetype kMaxPageTextChars = 9000;
    static constexpr int kMaxOutputTokens = 4096;

    AIProvider(const AIProviderConfig& config, QNetworkAccessManager* network, AILimits limits);
    virtual ~AIProvider();
    AIProvider(const AIProvider&) = delete;
    AIProvider& operator=(const AIProvider&) = delete;

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }
    const std::optional<QString>& baseUrl() const { return m_baseUrl; }
    const QString& name() const { return m_name; }
    virtual AIProviderType type() const = 0;

    // Downloads the page and asks the provider. Fails with AIProviderException, or with the
    // HttpError of a page or provider request that got no answer (a time-out among them).
    QCoro::Task<AIExtractionResult> analyze(QString url, QList<AIFieldDefinition> fields);
    // The same over a page that the caller shares between providers.
    QCoro::Task<AIExtractionResult> analyze(std::shared_ptr<AIPageSource> page, QList<AIFieldDefinition> fields);

    static const QString& systemPrompt();
    // The user prompt. `listFields` false leaves out the "## Available Fields" section: in the
    // structured mode the schema names and describes the fields.
    static QString buildPrompt(const QString& url, const PageContent& content, const QList<AIFieldDefinition>& fields,
        qsizetype maxPageTextChars = kMaxPageTextChars, bool listFields = true);
    // The JSON object of a reply, code fences and surrounding prose removed; fails with
    // AIProviderException "Failed to parse AI response as JSON" (no fallback).
    static QCborMap parseJsonResponse(const QString& text);

    // Whether this configuration (kind, address, model, name) refused the structured mode in this
    // session: it is then asked with the free prompt alone. Forgotten at sign-out.
    bool structuredModeRefused() const;
    static void forgetStructuredModeRefusals();

protected:
    // The standard address of the provider, used when the configuration gives no baseUrl.
    virtual QString defaultBaseUrl() const = 0;
    // "Claude", "OpenAI", ...: the word of "Empty response from …".
    virtual QString providerWord() const = 0;
    virtual std::chrono::milliseconds requestTimeout() const { return m_limits.providerTimeout; }
    virtual qsizetype maxPageTextChars() const { return kMaxPageTextChars; }
    // The request (address and headers) and its JSON body for `prompt`.
    virtual QNetworkRequest buildRequest() const = 0;
    virtual QJsonObject buildBody(const QString& prompt) const = 0;
    // Adds the provider's structured mode for `fields` to a request body.
    virtual void addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const = 0;
    // Whether an answer with this status and body refuses the structured mode itself (the model or
    // server does not support it), in the provider's words.
    virtual bool refusesStructuredMode(int status, const QByteArray& body) const = 0;
    // The reply text of a 200 answer; absent when a step of its path is missing.
    virtual std::optional<QString> replyText(const QJsonObject& reply) const = 0;
    // The reply text of a 200 answer to a structured request (the JSON object as text).
    virtual std::optional<QString> structuredReplyText(const QJsonObject& reply) const { return replyText(reply); }
    // The token counts of a 200 answer; absent when it states neither.
    virtual std::optional<AIUsage> usageOf(const QJsonObject& reply) const = 0;
    // The failure for an answer with another status.
    virtual AIProviderException errorFor(int status, const QByteArray& body) const;

    // The base address without a trailing slash.
    QString base() const;
    // "message" of the body's "error" object, else "Unknown error".
    static QString errorObjectMessage(const QByteArray& body);
    // `text` with every occurrence of the API key masked, for messages that reach logs and notices.
    QString withoutKey(QString text) const;
    // The usage of two counters of `object` (absent when neither is a number).
    static std::optional<AIUsage> usageFrom(const QJsonObject& object, QStringView input, QStringView output);
    // Whether a refusal's body names `markers` (any, lower case) and says it is not supported.
    static bool saysUnsupported(const QByteArray& body, std::initializer_list<const char*> markers);

    AILimits m_limits;

private:
    struct Exchange {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Exchange> _send(QJsonObject body) const;
    QString _structuredModeKey() const;
    void _rememberStructuredModeRefused() const;

    QString m_apiKey;
    QString m_model;
    std::optional<QString> m_baseUrl;
    QString m_name;
    QNetworkAccessManager* m_network;
};

} // namespace quiverly
