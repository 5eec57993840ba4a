// Drives oskel-sketchup-mcp with the official MCP TypeScript client against
// the fake Oskel Model extension.
// Usage: node official_client_test.mjs <bridge> <fake-extension> <object_schema.json>
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [bridgePath, fakePath, schemaPath] = process.argv.slice(2);
if (!bridgePath || !fakePath || !schemaPath) {
  console.error('usage: node official_client_test.mjs <bridge> <fake-extension> <object_schema.json>');
  process.exit(2);
}

const TINY_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const NOT_CONNECTED =
  'chưa kết nối được SketchUp: hãy mở SketchUp có cài extension Oskel Model ' +
  '(Extensions > Oskel Model > Trạng thái kết nối Claude)';

const read = { readOnlyHint: true, idempotentHint: true, openWorldHint: false };
const build = { destructiveHint: false, openWorldHint: false };
const replace = { destructiveHint: true, idempotentHint: true, openWorldHint: false };
const report = { destructiveHint: false, idempotentHint: true, openWorldHint: false };
const exportHints = { destructiveHint: false, openWorldHint: false };
const WANT = {
  sketchup_status: ['Trạng thái SketchUp', read],
  build_object: ['Dựng đối tượng mới', build],
  update_object: ['Sửa đối tượng Oskel', replace],
  delete_object: ['Xoá đối tượng Oskel', replace],
  read_object: ['Đọc đối tượng Oskel', read],
  list_objects: ['Liệt kê đối tượng Oskel', read],
  get_selection: ['Đối tượng đang chọn', read],
  capture_viewport: ['Chụp viewport', read],
  get_cut_list: ['Bảng bóc tách', report],
  make_drawings: ['Xuất hồ sơ bản vẽ', exportHints],
  set_title_block: ['Đặt khung tên hồ sơ', report],
};

const dirs = [];
const children = [];
after(() => {
  for (const c of children) c.kill();
  for (const d of dirs) rmSync(d, { recursive: true, force: true });
});

function tempDir() {
  const d = mkdtempSync(join(tmpdir(), 'oskel-e2e-'));
  dirs.push(d);
  return d;
}

// Starts the fake extension writing its discovery file into dir.
async function startExtension(dir) {
  const child = spawn(fakePath, [dir], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`fake extension exited with ${code}`)));
  });
  return child;
}

async function connect(modelDir) {
  // A Windows build runs under the emulator named here (Wine's wrapper).
  const emulator = process.env.OSKEL_E2E_EMULATOR;
  const transport = new StdioClientTransport({
    command: emulator || bridgePath,
    args: emulator ? [bridgePath] : [],
    env: { ...process.env, OSKEL_MODEL_DIR: modelDir },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'bridge-e2e', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

test('against a running extension', async (t) => {
  const dir = tempDir();
  await startExtension(dir);
  const client = await connect(dir);
  t.after(() => client.close());

  await t.test('identity', () => {
    assert.deepEqual(client.getServerVersion(), {
      name: 'oskel-sketchup',
      title: 'Oskel SketchUp',
      version: '0.3.1',
    });
    const instructions = client.getInstructions();
    assert.equal(instructions.split('\n').length, 8);
    assert.ok(instructions.startsWith('MCP SketchUp của Ventari: dựng và sửa đồ nội thất trong SketchUp đang mở.\n'));
  });

  await t.test('tools/list: eleven tools with titles and hints', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), Object.keys(WANT).sort());
    for (const tool of tools) {
      const [title, hints] = WANT[tool.name];
      assert.equal(tool.title, title, tool.name);
      assert.deepEqual(tool.annotations, hints, tool.name);
      assert.ok(tool.description.length > 0, tool.name);
    }
  });

  await t.test('build_object takes the embedded object schema', async () => {
    const { tools } = await client.listTools();
    const schema = JSON.parse(readFileSync(schemaPath, 'utf8'));
    const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
    assert.deepEqual(byName.build_object.inputSchema, schema);
    assert.deepEqual(byName.update_object.inputSchema.properties.spec, schema);
  });

  await t.test('capture_viewport returns an image, then its view and size', async () => {
    const result = await client.callTool({ name: 'capture_viewport', arguments: { view: 'front' } });
    assert.equal(result.isError, false);
    assert.deepEqual(result.content, [
      { type: 'image', data: TINY_PNG, mimeType: 'image/png' },
      { type: 'text', text: 'Góc nhìn front, 1024x768 px' },
    ]);
  });

  await t.test('set_title_block splits out its preview', async () => {
    const result = await client.callTool({ name: 'set_title_block', arguments: {} });
    assert.deepEqual(result.content, [
      { type: 'image', data: TINY_PNG, mimeType: 'image/png' },
      { type: 'text', text: '{"fields":["ngay","ty_le"],"ok":true}' },
    ]);
  });

  await t.test('forwarded tools relay their arguments', async () => {
    const none = await client.callTool({ name: 'list_objects', arguments: {} });
    assert.deepEqual(JSON.parse(none.content[0].text), { method: 'list_objects', params: {} });
    const args = { object_id: 'tu_ao_1', save_csv: true };
    const cut = await client.callTool({ name: 'get_cut_list', arguments: args });
    assert.equal(cut.isError, false);
    assert.deepEqual(JSON.parse(cut.content[0].text), { method: 'get_cut_list', params: args });
  });
});

test('without SketchUp every tool says how to connect', async (t) => {
  const client = await connect(tempDir());
  t.after(() => client.close());
  const result = await client.callTool({ name: 'sketchup_status', arguments: {} });
  assert.equal(result.isError, true);
  assert.deepEqual(result.content, [{ type: 'text', text: NOT_CONNECTED }]);
});
