#pragma once

class QHttpServer;
class QObject;

namespace quiverly::sandbox
{

// Emulations of the AI providers' APIs, one per wire format, each a base address for the
// application's configuration:
//   /ai/claude/v1/messages                               Messages API
//   /ai/openai/v1/chat/completions                       Chat Completions
//   /ai/gemini/v1beta/models/{model}:generateContent     Gemini generateContent (also under /v1/)
//   /ai/mistral/v1/chat/completions                      Mistral chat completions
//   /ai/ollama/api/generate                              Ollama generate
// They check the headers each provider requires and answer deterministically from the prompt, read
// as a capable model reads it (standInProductJson). The API key chooses the
// behaviour: "demo-key" answers, "rate-limited" 429, "quota-exceeded" the service's spent-quota
// answer (429), "server-error" 500, "invalid-key" the authentication error (401; Gemini 400),
// "overloaded" 529 (Claude) or 503, "no-json" a reply without JSON, "fenced" the JSON in a code
// fence, "empty" no reply text,
// "malformed" an answer cut by the output limit (half a JSON object; Claude: a tool call with an
// empty input), "slow" the answer after the delay set by POST /sandbox/ai/slow {"delayMs": N} (default 2 s);
// any other key gets the provider's authentication error. Claude takes its key as "x-api-key" or as
// a bearer token and any dated "anthropic-version". Ollama needs no key: without one it answers as
// for "demo-key".
// Each also takes its provider's structured mode (OpenAI's and Mistral's "json_schema" response
// format, Anthropic's forced tool call, Gemini's JSON response schema, Ollama's schema "format"),
// checks it as the provider does (a malformed one gets the provider's 400 or 422 error body) and
// answers in it: the schema's fields, every one, null where the page says nothing. Models named
// "legacy-…" refuse the mode with the provider's "not supported" error. Every answer reports its
// token usage in the provider's fields.
// `context` owns the timers of delayed answers.
void registerAIRoutes(QHttpServer& http, QObject* context);

} // namespace quiverly::sandbox
