#pragma once

class QHttpServer;
class QObject;

namespace quiverly::sandbox
{

// Emulations of the AI providers' APIs, one per wire format, each a base address for the
// application's configuration:
//   /ai/claude/v1/messages                               Messages API
//   /ai/openai/v1/chat/completions                       Chat Completions
//   /ai/gemini/v1beta/models/{model}:generateContent     Gemini generateContent
//   /ai/mistral/v1/chat/completions                      Mistral chat completions
//   /ai/ollama/api/generate                              Ollama generate
// They check the headers each provider requires and answer deterministically from the prompt (the
// JSON-LD line of the prompt, else the first words of the page text). The API key chooses the
// behaviour: "demo-key" answers, "rate-limited" 429, "invalid-key" 401, "overloaded" 529 (Claude)
// or 503, "no-json" a reply without JSON, "fenced" the JSON in a code fence, "empty" no reply text,
// "slow" the answer after the delay set by POST /sandbox/ai/slow {"delayMs": N} (default 2 s);
// any other key gets the provider's authentication error. Ollama needs no key: without one it
// answers as for "demo-key".
// `context` owns the timers of delayed answers.
void registerAIRoutes(QHttpServer& http, QObject* context);

} // namespace quiverly::sandbox
