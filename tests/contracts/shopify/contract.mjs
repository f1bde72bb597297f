// Drives the sandbox's Shopify store with Shopify's own Admin API client (@shopify/admin-api-client,
// REST), the way an app written against a real store would. The emulator is at the sandbox origin +
// "/shopify" (or SHOPIFY_ORIGIN); the client's requests to https://<shop> are sent there.
import assert from 'node:assert/strict';
import { createAdminRestApiClient } from '@shopify/admin-api-client';
import { step } from './step.mjs';

const origin = (process.env.SHOPIFY_ORIGIN ?? `${process.env.SANDBOX_ORIGIN}/shopify`).replace(/\/$/, '');
const accessToken
  = process.env.SHOPIFY_ACCESS_TOKEN ?? /^\s*access token: (\S+)/m.exec(process.env.SANDBOX_SEED ?? '')?.[1];
const storeDomain = process.env.SHOPIFY_SHOP ?? 'quiverly-demo.myshopify.com';
const storeOrigin = `https://${storeDomain}`;

// The client validates the shop domain and builds https addresses; the fetch it is given sends
// them to the emulator instead.
function customFetchApi(url, init) {
  const target = String(url);
  assert.ok(target.startsWith(storeOrigin), `request outside the store: ${target}`);
  return fetch(origin + target.slice(storeOrigin.length), init);
}

function client(token = accessToken) {
  return createAdminRestApiClient({
    storeDomain,
    apiVersion: '2024-01',
    accessToken: token,
    customFetchApi,
    // 2024-01 is older than the versions the client lists as current: note it instead of warning.
    logger: () => {},
  });
}

const stamp = Date.now();
const rest = client();

await step('the shop is the seeded one, with the call-limit header', async () => {
  assert.ok(accessToken?.startsWith('shpat_'), 'SHOPIFY_ACCESS_TOKEN');
  const response = await rest.get('shop');
  assert.equal(response.status, 200);
  assert.match(response.headers.get('x-shopify-shop-api-call-limit'), /^\d+\/40$/);
  const { shop } = await response.json();
  assert.equal(shop.myshopify_domain, storeDomain);
  assert.equal(typeof shop.id, 'number');
  assert.equal(typeof shop.currency, 'string');
});

await step('a product with options and variants is created and read back', async () => {
  const title = `Contract jacket ${stamp}`;
  const created = await rest.post('products', {
    data: {
      product: {
        title,
        body_html: '<p>Warm</p>',
        vendor: 'Contract',
        status: 'draft',
        options: [{ name: 'Colour', values: ['Red', 'Blue'] }, { name: 'Size', values: ['S', 'M', 'L'] }],
        variants: ['Red', 'Blue'].flatMap((colour, i) => ['S', 'M', 'L'].map((size, j) => ({
          option1: colour, option2: size, price: '49.90', sku: `CJ-${stamp}-${i * 3 + j + 1}`,
          inventory_management: 'shopify',
        }))),
        images: [{ src: 'https://example.com/jacket.jpg' }],
      },
    },
  });
  assert.equal(created.status, 201);
  const { product } = await created.json();
  assert.equal(typeof product.id, 'number');
  assert.equal(product.title, title);
  assert.equal(product.status, 'draft');
  assert.deepEqual(product.options.map((o) => [o.name, o.position, o.values]),
    [['Colour', 1, ['Red', 'Blue']], ['Size', 2, ['S', 'M', 'L']]]);
  assert.equal(product.variants.length, 6);
  for (const [k, variant] of product.variants.entries()) {
    assert.equal(typeof variant.id, 'number');
    assert.equal(variant.product_id, product.id);
    assert.equal(variant.price, '49.90');
    assert.equal(variant.sku, `CJ-${stamp}-${k + 1}`);
    assert.equal(variant.position, k + 1);
  }
  assert.deepEqual([product.variants[0].option1, product.variants[0].option2, product.variants[0].option3],
    ['Red', 'S', null]);
  assert.equal(product.variants[5].title, 'Blue / L');
  assert.equal(product.images.length, 1);
  assert.equal(product.images[0].src, 'https://example.com/jacket.jpg');

  const read = await rest.get(`products/${product.id}`);
  assert.equal(read.status, 200);
  assert.deepEqual((await read.json()).product, product);
  const listed = await rest.get('products', { searchParams: { ids: `${product.id}` } });
  assert.deepEqual((await listed.json()).products.map((p) => p.id), [product.id]);

  const updated = await rest.put(`products/${product.id}`, { data: { product: { id: product.id, title: `${title} II` } } });
  assert.equal(updated.status, 200);
  const after = (await updated.json()).product;
  assert.equal(after.title, `${title} II`);
  assert.deepEqual(after.variants.map((v) => v.id), product.variants.map((v) => v.id));

  const removed = await rest.delete(`products/${product.id}`);
  assert.equal(removed.status, 200);
  assert.deepEqual(await removed.json(), {});
  const gone = await rest.get(`products/${product.id}`);
  assert.equal(gone.status, 404);
  assert.deepEqual(await gone.json(), { errors: 'Not Found' });
});

await step('the product list pages by since_id, keeps the named fields and filters by title', async () => {
  const made = [];
  for (const suffix of ['A', 'B']) {
    const created = await rest.post('products', {
      data: { product: { title: `Contract lamp ${stamp} ${suffix}`, variants: [{ sku: `CL-${stamp}-${suffix}` }] } },
    });
    assert.equal(created.status, 201);
    made.push((await created.json()).product);
  }
  const after = await rest.get('products', {
    searchParams: { since_id: `${made[0].id}`, fields: 'id,title,variants', limit: '250' },
  });
  assert.equal(after.status, 200);
  const listed = (await after.json()).products;
  assert.ok(listed.every((p) => p.id > made[0].id));
  const second = listed.find((p) => p.id === made[1].id);
  assert.deepEqual(Object.keys(second).sort(), ['id', 'title', 'variants']);
  assert.equal(second.variants[0].sku, `CL-${stamp}-B`);
  const byTitle = await rest.get('products', { searchParams: { title: made[0].title, fields: 'id,title' } });
  assert.ok((await byTitle.json()).products.some((p) => p.id === made[0].id));
  for (const product of made) {
    assert.equal((await rest.delete(`products/${product.id}`)).status, 200);
  }
});

await step('an image attachment is checked and stored', async () => {
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
  const created = await rest.post('products', {
    data: { product: { title: `Contract dot ${stamp}`, images: [{ attachment: png, filename: 'dot.png' }] } },
  });
  assert.equal(created.status, 201);
  const { product } = await created.json();
  assert.equal(product.variants.length, 1);
  assert.equal(product.variants[0].title, 'Default Title');
  assert.deepEqual([product.images[0].width, product.images[0].height], [1, 1]);
  assert.match(product.images[0].src, /^https:\/\/.*dot\.png/);
});

await step('an invalid product answers 422 with its errors', async () => {
  const response = await rest.post('products', {
    data: { product: { title: ' ', variants: [{ price: 'twelve' }], images: [{ attachment: 'bm90IGFuIGltYWdl' }] } },
  });
  assert.equal(response.status, 422);
  const { errors } = await response.json();
  assert.deepEqual(errors.title, ["can't be blank"]);
  assert.ok(Array.isArray(errors.price) && errors.price.length === 1, JSON.stringify(errors));
  assert.ok(Array.isArray(errors.image) && errors.image.length === 1, JSON.stringify(errors));
  const options = await rest.post('products', {
    data: { product: { title: 'Four options', options: ['A', 'B', 'C', 'D'].map((name) => ({ name, values: ['x'] })) } },
  });
  assert.equal(options.status, 422);
  assert.ok((await options.json()).errors.options);
});

await step('a wrong token answers 401 with Shopify\'s error', async () => {
  const response = await client('shpat_00000000000000000000000000000000').get('shop');
  assert.equal(response.status, 401);
  assert.deepEqual(await response.json(),
    { errors: '[API] Invalid API key or access token (unrecognized login or wrong password)' });
});

await step('a throttled call answers 429 with Retry-After', async () => {
  const control = await fetch(`${origin.replace(/\/shopify$/, '')}/sandbox/shopify/throttle`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ count: 1 }),
  });
  assert.equal(control.status, 200);
  const response = await rest.get('shop');
  assert.equal(response.status, 429);
  assert.equal(response.headers.get('retry-after'), '2.0');
  assert.match((await response.json()).errors, /^Exceeded 2 calls per second/);
  assert.equal((await rest.get('shop')).status, 200);
});
