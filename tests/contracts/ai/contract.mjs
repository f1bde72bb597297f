// Drives each AI provider emulator of the sandbox with the provider's official JavaScript client:
// calls that succeed and calls that fail, read through the client's own result and error types,
// in the free form and in each provider's structured mode, with the token usage each reports.
// Usage: node contract.mjs http://127.0.0.1:PORT
import Anthropic from '@anthropic-ai/sdk';
import OpenAI from 'openai';
import { GoogleGenAI, ApiError, Type } from '@google/genai';
import { Mistral } from '@mistralai/mistralai';
import { MistralError } from '@mistralai/mistralai/models/errors';
import { Ollama } from 'ollama';

const origin = process.argv[2];
if (!origin) {
    console.error('usage: node contract.mjs ORIGIN');
    process.exit(2);
}

const system = 'You are a product data extraction specialist. Return ONLY a valid JSON object.';
const prompt = [
    '## Webpage URL',
    'https://shop.example/lamp',
    '',
    '## Structured Data (from page metadata)',
    'JSON-LD: {"@type":"Product","name":"Brass Desk Lamp","sku":"ORB-7","offers":{"price":"89.90","priceCurrency":"EUR"}}',
    '',
    '## Page Text Content',
    'A brass desk lamp.',
    '',
    'Extract the product data as JSON.',
].join('\n');

// The answer's shape in each provider's structured mode: JSON Schema in OpenAI's strict form
// (OpenAI, Mistral, Anthropic's tool input, Ollama's format) and Gemini's OpenAPI subset.
const schema = {
    type: 'object',
    additionalProperties: false,
    required: ['name', 'sku', 'price', 'currency'],
    properties: {
        name: { type: 'string', description: 'Product Name' },
        sku: { type: ['string', 'null'], description: 'SKU/Reference' },
        price: { type: ['number', 'null'], description: 'Price' },
        currency: { type: ['string', 'null'], description: 'Currency' },
    },
};
const geminiSchema = {
    type: Type.OBJECT,
    required: ['name', 'sku', 'price', 'currency'],
    propertyOrdering: ['name', 'sku', 'price', 'currency'],
    properties: {
        name: { type: Type.STRING, description: 'Product Name' },
        sku: { type: Type.STRING, nullable: true, description: 'SKU/Reference' },
        price: { type: Type.NUMBER, nullable: true, description: 'Price' },
        currency: { type: Type.STRING, nullable: true, description: 'Currency' },
    },
};

// Token figures as the providers report them: whole numbers, the prompt's above zero.
function checkUsage(label, input, output) {
    if (!Number.isInteger(input) || input <= 0 || !Number.isInteger(output) || output < 0) {
        throw new Error(`${label}: unexpected usage ${input} in, ${output} out`);
    }
}

function checkProduct(label, text) {
    const product = JSON.parse(text);
    if (product.name !== 'Brass Desk Lamp' || product.sku !== 'ORB-7' || product.price !== 89.9
        || product.currency !== 'EUR') {
        throw new Error(`${label}: unexpected product ${text}`);
    }
}

async function expectFailure(label, call, check) {
    try {
        await call();
    } catch (error) {
        if (!check(error)) {
            throw new Error(`${label}: unexpected error ${error?.constructor?.name}: ${error?.status ?? ''} ${error?.message}`);
        }
        return;
    }
    throw new Error(`${label}: the call did not fail`);
}

// The error object of a Google API error, whose message the client leaves as the answer's JSON.
function googleError(error) {
    try {
        return JSON.parse(error.message).error;
    } catch {
        return undefined;
    }
}

const cases = {
    async claude() {
        const request = { model: 'claude-sonnet-4-20250514', max_tokens: 4096, system, messages: [{ role: 'user', content: prompt }] };
        // The client of today authenticates with a bearer token and sends its own API version.
        const client = (apiKey) => new Anthropic({ apiKey, baseURL: `${origin}/ai/claude`, maxRetries: 0 });
        const message = await client('demo-key').messages.create(request);
        if (message.type !== 'message' || message.content[0].type !== 'text' || message.stop_reason !== 'end_turn') {
            throw new Error('claude: not a finished text message');
        }
        checkProduct('claude', message.content[0].text);
        checkUsage('claude', message.usage.input_tokens, message.usage.output_tokens);
        // The structured mode: one forced tool whose input is the answer.
        const toolRequest = {
            ...request,
            tools: [{ name: 'product', description: 'Records the product data.', input_schema: schema }],
            tool_choice: { type: 'tool', name: 'product' },
        };
        const toolCall = await client('demo-key').messages.create(toolRequest);
        const block = toolCall.content.find((item) => item.type === 'tool_use');
        if (!block || block.name !== 'product' || toolCall.stop_reason !== 'tool_use' || !block.id) {
            throw new Error('claude: no tool call');
        }
        checkProduct('claude tool', JSON.stringify(block.input));
        checkUsage('claude tool', toolCall.usage.input_tokens, toolCall.usage.output_tokens);
        await expectFailure('claude unknown forced tool',
            () => client('demo-key').messages.create({ ...toolRequest, tool_choice: { type: 'tool', name: 'other' } }),
            (e) => e instanceof Anthropic.BadRequestError && e.status === 400 && e.error?.error?.type === 'invalid_request_error');
        await expectFailure('claude model without tools',
            () => client('demo-key').messages.create({ ...toolRequest, model: 'legacy-1' }),
            (e) => e instanceof Anthropic.BadRequestError && /does not support tool use/.test(e.error?.error?.message));
        // The x-api-key form, as the application sends it.
        const withKeyHeader = new Anthropic({
            baseURL: `${origin}/ai/claude`, maxRetries: 0, apiKey: null,
            defaultHeaders: { 'x-api-key': 'demo-key', 'anthropic-version': '2023-06-01', Authorization: null },
        });
        checkProduct('claude x-api-key', (await withKeyHeader.messages.create(request)).content[0].text);
        await expectFailure('claude rate limit', () => client('rate-limited').messages.create(request),
            (e) => e instanceof Anthropic.RateLimitError && e.status === 429 && e.error?.error?.type === 'rate_limit_error');
        await expectFailure('claude overloaded', () => client('overloaded').messages.create(request),
            (e) => e instanceof Anthropic.APIError && e.status === 529 && e.error?.error?.type === 'overloaded_error');
        await expectFailure('claude server error', () => client('server-error').messages.create(request),
            (e) => e instanceof Anthropic.InternalServerError && e.status === 500 && e.error?.error?.type === 'api_error');
        await expectFailure('claude bad key', () => client('invalid-key').messages.create(request),
            (e) => e instanceof Anthropic.AuthenticationError && e.status === 401 && e.error?.error?.type === 'authentication_error');
    },

    async openai() {
        const client = (apiKey) => new OpenAI({ apiKey, baseURL: `${origin}/ai/openai/v1`, maxRetries: 0 });
        const request = { model: 'gpt-4o-mini', max_tokens: 4096, messages: [{ role: 'system', content: system }, { role: 'user', content: prompt }] };
        const completion = await client('demo-key').chat.completions.create(request);
        if (completion.choices[0].finish_reason !== 'stop') {
            throw new Error('openai: not finished');
        }
        checkProduct('openai', completion.choices[0].message.content);
        checkUsage('openai', completion.usage.prompt_tokens, completion.usage.completion_tokens);
        const structured = { ...request, response_format: { type: 'json_schema', json_schema: { name: 'product', strict: true, schema } } };
        const answer = await client('demo-key').chat.completions.create(structured);
        checkProduct('openai structured', answer.choices[0].message.content);
        checkUsage('openai structured', answer.usage.prompt_tokens, answer.usage.completion_tokens);
        await expectFailure('openai response_format without its schema',
            () => client('demo-key').chat.completions.create({ ...request, response_format: { type: 'json_schema' } }),
            (e) => e instanceof OpenAI.BadRequestError && e.status === 400 && e.param === 'response_format.json_schema'
                && e.code === 'missing_required_parameter');
        const open = { ...schema };
        delete open.additionalProperties;
        await expectFailure('openai strict schema left open',
            () => client('demo-key').chat.completions.create({ ...request, response_format: { type: 'json_schema', json_schema: { name: 'product', strict: true, schema: open } } }),
            (e) => e instanceof OpenAI.BadRequestError && /'additionalProperties' is required to be supplied and to be false/.test(e.message));
        await expectFailure('openai model without the mode',
            () => client('demo-key').chat.completions.create({ ...structured, model: 'legacy-1' }),
            (e) => e instanceof OpenAI.BadRequestError && e.param === 'response_format' && /is not supported with this model/.test(e.message));
        await expectFailure('openai bad key', () => client('invalid-key').chat.completions.create(request),
            (e) => e instanceof OpenAI.AuthenticationError && e.status === 401 && e.code === 'invalid_api_key');
        await expectFailure('openai rate limit', () => client('rate-limited').chat.completions.create(request),
            (e) => e instanceof OpenAI.RateLimitError && e.status === 429 && e.code === 'rate_limit_exceeded');
        await expectFailure('openai quota', () => client('quota-exceeded').chat.completions.create(request),
            (e) => e instanceof OpenAI.RateLimitError && e.status === 429 && e.code === 'insufficient_quota'
                && e.type === 'insufficient_quota' && /exceeded your current quota/.test(e.message));
        await expectFailure('openai server error', () => client('server-error').chat.completions.create(request),
            (e) => e instanceof OpenAI.InternalServerError && e.status === 500);
    },

    async gemini() {
        const client = (apiKey) => new GoogleGenAI({ apiKey, httpOptions: { baseUrl: `${origin}/ai/gemini` } });
        const request = { model: 'gemini-2.0-flash', contents: prompt, config: { systemInstruction: system, maxOutputTokens: 4096 } };
        const result = await client('demo-key').models.generateContent(request);
        checkProduct('gemini', result.text);
        checkUsage('gemini', result.usageMetadata.promptTokenCount, result.usageMetadata.candidatesTokenCount);
        const structuredConfig = { ...request.config, responseMimeType: 'application/json', responseSchema: geminiSchema };
        const answer = await client('demo-key').models.generateContent({ ...request, config: structuredConfig });
        checkProduct('gemini structured', answer.text);
        checkUsage('gemini structured', answer.usageMetadata.promptTokenCount, answer.usageMetadata.candidatesTokenCount);
        await expectFailure('gemini schema with a text answer',
            () => client('demo-key').models.generateContent({ ...request, config: { ...structuredConfig, responseMimeType: 'text/plain' } }),
            (e) => e instanceof ApiError && e.status === 400 && googleError(e)?.status === 'INVALID_ARGUMENT');
        await expectFailure('gemini model without JSON mode',
            () => client('demo-key').models.generateContent({ ...request, model: 'legacy-1', config: structuredConfig }),
            (e) => e instanceof ApiError && e.status === 400 && /Json mode is not enabled/.test(googleError(e)?.message));
        await expectFailure('gemini bad key', () => client('invalid-key').models.generateContent(request),
            (e) => e instanceof ApiError && e.status === 400 && googleError(e)?.status === 'INVALID_ARGUMENT'
                && googleError(e)?.message === 'API key not valid. Please pass a valid API key.');
        await expectFailure('gemini quota', () => client('quota-exceeded').models.generateContent(request),
            (e) => e instanceof ApiError && e.status === 429 && googleError(e)?.status === 'RESOURCE_EXHAUSTED'
                && googleError(e)?.message === 'Resource has been exhausted (e.g. check quota).');
        await expectFailure('gemini overloaded', () => client('overloaded').models.generateContent(request),
            (e) => e instanceof ApiError && e.status === 503 && googleError(e)?.status === 'UNAVAILABLE');
    },

    async mistral() {
        const client = (apiKey) => new Mistral({ apiKey, serverURL: `${origin}/ai/mistral`, retryConfig: { strategy: 'none' } });
        const request = { model: 'mistral-small-latest', maxTokens: 4096, messages: [{ role: 'system', content: system }, { role: 'user', content: prompt }] };
        const completion = await client('demo-key').chat.complete(request);
        checkProduct('mistral', completion.choices[0].message.content);
        checkUsage('mistral', completion.usage.promptTokens, completion.usage.completionTokens);
        const structured = { ...request, responseFormat: { type: 'json_schema', jsonSchema: { name: 'product', schemaDefinition: schema, strict: true } } };
        const answer = await client('demo-key').chat.complete(structured);
        checkProduct('mistral structured', answer.choices[0].message.content);
        checkUsage('mistral structured', answer.usage.promptTokens, answer.usage.completionTokens);
        await expectFailure('mistral model without the mode', () => client('demo-key').chat.complete({ ...structured, model: 'legacy-1' }),
            (e) => e instanceof MistralError && e.statusCode === 400 && /not supported/.test(e.body));
        await expectFailure('mistral rate limit', () => client('rate-limited').chat.complete(request),
            (e) => e instanceof MistralError && e.statusCode === 429 && /rate limit/.test(e.body));
        await expectFailure('mistral bad key', () => client('invalid-key').chat.complete(request),
            (e) => e instanceof MistralError && e.statusCode === 401 && /Unauthorized/.test(e.body));
        await expectFailure('mistral server error', () => client('server-error').chat.complete(request),
            (e) => e instanceof MistralError && e.statusCode === 500);
    },

    async ollama() {
        const client = (headers) => new Ollama({ host: `${origin}/ai/ollama`, headers });
        const request = { model: 'llama3.2', system, prompt, stream: false, options: { num_predict: 4096 } };
        const reply = await client({}).generate(request);
        if (reply.done !== true) {
            throw new Error('ollama: reply not done');
        }
        checkProduct('ollama', reply.response);
        checkUsage('ollama', reply.prompt_eval_count, reply.eval_count);
        const structured = await client({}).generate({ ...request, format: schema });
        checkProduct('ollama structured', structured.response);
        checkUsage('ollama structured', structured.prompt_eval_count, structured.eval_count);
        await expectFailure('ollama unknown format', () => client({}).generate({ ...request, format: 'yaml' }),
            (e) => e.name === 'ResponseError' && e.status_code === 400);
        await expectFailure('ollama server without schema formats', () => client({}).generate({ ...request, model: 'legacy-1', format: schema }),
            (e) => e.name === 'ResponseError' && e.status_code === 400 && /cannot unmarshal/.test(e.error));
        // The hosted API's form: the API key as a bearer token.
        checkProduct('ollama bearer', (await client({ Authorization: 'Bearer demo-key' }).generate(request)).response);
        await expectFailure('ollama busy', () => client({ Authorization: 'Bearer overloaded' }).generate(request),
            (e) => e.name === 'ResponseError' && e.status_code === 503);
    },
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
    try {
        await run();
        console.log(`ok ${name}`);
    } catch (error) {
        failed += 1;
        console.log(`FAILED ${name}: ${error.message}`);
    }
}
console.log(`${Object.keys(cases).length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
