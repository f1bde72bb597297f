// Drives the sandbox's Odoo emulator with a published Odoo JSON-RPC client, the way an
// integration written against a real Odoo server would. The emulator is at the sandbox origin +
// "/odoo" (or ODOO_URL); the demo user and its API key are the sandbox's development fixtures.
import assert from 'node:assert/strict';
import odoo from '@fernandoslim/odoo-jsonrpc';
import { step } from './step.mjs';

const OdooJSONRpc = odoo.default ?? odoo;
const url = new URL(process.env.ODOO_URL ?? `${process.env.SANDBOX_ORIGIN}/odoo`);
const db = process.env.ODOO_DB ?? 'quiverly_demo';
const username = process.env.ODOO_LOGIN ?? 'odoo-admin@example.com';
const password = process.env.ODOO_PASSWORD ?? 'Odoo-Demo-2024!';
const apiKey = process.env.ODOO_API_KEY ?? /API key: (\S+)/.exec(process.env.SANDBOX_SEED ?? '')?.[1];

// The client joins baseUrl and port as "baseUrl:port"; the emulator's path prefix rides on the port.
const baseUrl = `${url.protocol}//${url.hostname}`;
const port = `${url.port}${url.pathname.replace(/\/$/, '')}`;

const stamp = Date.now();

await step('sign-in with a password opens a session', async () => {
  const client = new OdooJSONRpc({ baseUrl, port, db, username, password });
  const session = await client.connect();
  assert.equal(session.uid, 2);
  assert.equal(session.username, username);
  assert.ok(client.sessionId, 'session_id cookie');
});

await step('a wrong password is refused', async () => {
  const client = new OdooJSONRpc({ baseUrl, port, db, username, password: 'wrong' });
  await assert.rejects(client.connect());
});

await step('sign-in with an API key and calls through execute_kw', async () => {
  assert.ok(apiKey, 'ODOO_API_KEY');
  const client = new OdooJSONRpc({ baseUrl, port, db, username, apiKey });
  const auth = await client.connect();
  assert.equal(auth.uid, 2);
  const [user] = await client.read('res.users', [2], ['login']);
  assert.equal(user.login, username);
});

await step('a template is created, found and read back', async () => {
  const client = new OdooJSONRpc({ baseUrl, port, db, username, password });
  await client.connect();
  const name = `Contract lamp ${stamp}`;
  const id = await client.create('product.template', {
    name, list_price: 42.5, default_code: `CL-${stamp}`, sale_ok: true, detailed_type: 'consu',
  });
  assert.equal(typeof id, 'number');
  assert.deepEqual(await client.search('product.template', [['name', '=', name]]), [id]);
  const [read] = await client.read('product.template', [id], ['name', 'list_price', 'categ_id', 'active']);
  assert.equal(read.name, name);
  assert.equal(read.list_price, 42.5);
  assert.deepEqual(read.categ_id, [1, 'All']);
  assert.equal(read.active, true);
  const found = await client.searchRead('product.template',
    ['|', ['default_code', '=', `CL-${stamp}`], ['name', 'ilike', 'no such thing']], ['id']);
  assert.deepEqual(found.map((row) => row.id), [id]);
  // "=ilike" compares the whole name whatever its case; "_" stands for one character.
  const sameName = await client.searchRead('product.template', [['name', '=ilike', name.toUpperCase()]], ['id']);
  assert.deepEqual(sameName.map((row) => row.id), [id]);
  const pattern = await client.searchRead('product.template', [['name', '=ilike', `contract_lamp ${stamp}`]], ['id']);
  assert.deepEqual(pattern.map((row) => row.id), [id]);
  assert.deepEqual(await client.search('product.template', [['name', '=ilike', 'Contract lamp']]), []);
  const fields = await client.getFields('product.template');
  assert.equal(fields.name.required, true);
  assert.equal(fields.categ_id.relation, 'product.category');
});

await step('an attribute with values and a template line', async () => {
  const client = new OdooJSONRpc({ baseUrl, port, db, username, password });
  await client.connect();
  const attribute = await client.create('product.attribute', { name: `Colour ${stamp}` });
  const red = await client.create('product.attribute.value', { name: 'Red', attribute_id: attribute });
  const blue = await client.create('product.attribute.value', { name: 'Blue', attribute_id: attribute });
  const product = await client.create('product.template', { name: `Contract shirt ${stamp}` });
  const line = await client.create('product.template.attribute.line', {
    product_tmpl_id: product, attribute_id: attribute, value_ids: [[6, 0, [red, blue]]],
  });
  const [readLine] = await client.read('product.template.attribute.line', [line], ['value_ids', 'attribute_id']);
  assert.deepEqual(readLine.value_ids, [red, blue]);
  assert.equal(readLine.attribute_id[0], attribute);
  const [readProduct] = await client.read('product.template', [product],
    ['attribute_line_ids', 'product_variant_count']);
  assert.deepEqual(readProduct.attribute_line_ids, [line]);
  assert.equal(readProduct.product_variant_count, 2);
  await client.update('product.template.attribute.line', line, { value_ids: [[3, blue, 0]] });
  const [after] = await client.read('product.template', [product], ['product_variant_count']);
  assert.equal(after.product_variant_count, 1);
  await assert.rejects(client.create('product.template', { list_price: 1 }), /mandatory field/);
});
