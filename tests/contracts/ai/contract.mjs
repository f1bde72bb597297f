// Drives each AI provider emulator of the sandbox with the provider's official JavaScript client:
// one call that succeeds and one that fails, read through the client's own result and error types.
// Usage: node contract.mjs http://127.0.0.1:PORT
import Anthropic from '@anthropic-ai/sdk';
import OpenAI from 'openai';
import { GoogleGenerativeAI, GoogleGenerativeAIFetchError } from '@google/generative-ai';
import { Mistral } from '@mistralai/mistralai';
import { SDKError } from '@mistralai/mistralai/models/errors/index.js';
import { Ollama } from 'ollama';

const origin = process.argv[2];
if (!origin) {
    console.error('usage: node contract.mjs ORIGIN');
    process.exit(2);
}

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

function checkProduct(label, text) {
    const product = JSON.parse(text);
    if (product.name !== 'Brass Desk Lamp' || product.sku !== 'ORB-7' || product.price !== 89.9) {
        throw new Error(`${label}: unexpected product ${text}`);
    }
}

async function expectFailure(label, call, check) {
    try {
        await call();
    } catch (error) {
        if (!check(error)) {
            throw new Error(`${label}: unexpected error ${error?.constructor?.name}: ${error?.message}`);
        }
        return;
    }
    throw new Error(`${label}: the call did not fail`);
}

const cases = {
    async claude() {
        const client = (apiKey) => new Anthropic({ apiKey, baseURL: `${origin}/ai/claude`, maxRetries: 0 });
        const request = { model: 'claude-sonnet-4-20250514', max_tokens: 4096, messages: [{ role: 'user', content: prompt }] };
        const message = await client('demo-key').messages.create(request);
        if (message.type !== 'message' || message.content[0].type !== 'text') {
            throw new Error('claude: not a text message');
        }
        checkProduct('claude', message.content[0].text);
        await expectFailure('claude', () => client('rate-limited').messages.create(request),
            (e) => e instanceof Anthropic.RateLimitError && e.status === 429 && e.error?.error?.type === 'rate_limit_error');
        await expectFailure('claude', () => client('overloaded').messages.create(request),
            (e) => e instanceof Anthropic.APIError && e.status === 529 && e.error?.error?.type === 'overloaded_error');
    },

    async openai() {
        const client = (apiKey) => new OpenAI({ apiKey, baseURL: `${origin}/ai/openai/v1`, maxRetries: 0 });
        const request = { model: 'gpt-4o-mini', max_tokens: 4096, messages: [{ role: 'system', content: 'Extract.' }, { role: 'user', content: prompt }] };
        const completion = await client('demo-key').chat.completions.create(request);
        checkProduct('openai', completion.choices[0].message.content);
        await expectFailure('openai', () => client('invalid-key').chat.completions.create(request),
            (e) => e instanceof OpenAI.AuthenticationError && e.status === 401 && e.code === 'invalid_api_key');
    },

    async gemini() {
        const model = (apiKey) => new GoogleGenerativeAI(apiKey)
            .getGenerativeModel({ model: 'gemini-2.0-flash' }, { baseUrl: `${origin}/ai/gemini` });
        const result = await model('demo-key').generateContent(prompt);
        checkProduct('gemini', result.response.text());
        await expectFailure('gemini', () => model('rate-limited').generateContent(prompt),
            (e) => e instanceof GoogleGenerativeAIFetchError && e.status === 429 && /rate limit/.test(e.message));
    },

    async mistral() {
        const client = (apiKey) => new Mistral({ apiKey, serverURL: `${origin}/ai/mistral`, retryConfig: { strategy: 'none' } });
        const request = { model: 'mistral-small-latest', maxTokens: 4096, messages: [{ role: 'user', content: prompt }] };
        const completion = await client('demo-key').chat.complete(request);
        checkProduct('mistral', completion.choices[0].message.content);
        await expectFailure('mistral', () => client('rate-limited').chat.complete(request),
            (e) => e instanceof SDKError && e.statusCode === 429 && /rate limit/.test(e.body));
    },

    async ollama() {
        const client = (headers) => new Ollama({ host: `${origin}/ai/ollama`, headers });
        const reply = await client({}).generate({ model: 'llama3.2', prompt, stream: false, options: { num_predict: 4096 } });
        if (reply.done !== true) {
            throw new Error('ollama: reply not done');
        }
        checkProduct('ollama', reply.response);
        await expectFailure('ollama', () => client({ Authorization: 'Bearer overloaded' }).generate({ model: 'llama3.2', prompt, stream: false }),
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
