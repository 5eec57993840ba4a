// Drives `velmor-render mcp` with the official MCP TypeScript client, against
// the loopback fake Gemini API.
// Usage: node render_mcp_test.mjs <velmor-render> <render_fake_gemini> <expected_tools.json>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [serverPath, fakePath, expectedPath] = process.argv.slice(2).map((p) => path.resolve(p));
if (process.argv.length !== 5) {
  console.error('usage: node render_mcp_test.mjs <velmor-render> <render_fake_gemini> <expected_tools.json>');
  process.exit(2);
}

const ELLIPSIS = '\u2026';
const RENDER_TASKS_MESSAGE =
  'render task must be one of text_to_image, sketch_to_render, photo_restyle, panorama_360 ' +
  '(use edit for relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, material_swap, material_extract)';
const EDIT_TASKS_MESSAGE =
  'edit task must be one of relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, material_swap, material_extract';

// Passes messages through and records both directions.
class RecordingTransport {
  constructor(inner) {
    this.inner = inner;
    this.sent = [];
    this.received = [];
  }
  async start() {
    this.inner.onmessage = (m) => {
      this.received.push(m);
      this.onmessage?.(m);
    };
    this.inner.onerror = (e) => this.onerror?.(e);
    this.inner.onclose = () => this.onclose?.();
    return this.inner.start();
  }
  async send(message, options) {
    this.sent.push(message);
    return this.inner.send(message, options);
  }
  async close() {
    return this.inner.close();
  }
}

// A private HOME, env file, history file and output folder, so nothing
// touches the real home.
const sandboxes = [];
process.on('exit', () => {
  for (const root of sandboxes) fs.rmSync(root, { recursive: true, force: true });
});

function makeSandbox() {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-render-e2e-')));
  sandboxes.push(root);
  const dirs = { root, home: path.join(root, 'home'), work: path.join(root, 'work'), out: path.join(root, 'out') };
  for (const d of [dirs.home, dirs.work]) fs.mkdirSync(d);
  dirs.history = path.join(root, 'history.jsonl');
  dirs.envFile = path.join(root, 'absent.env');
  return dirs;
}

function baseEnv(box) {
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: box.home,
    VELMOR_ENV_FILE: box.envFile,
    VELMOR_HISTORY_FILE: box.history,
    VELMOR_OUTPUT_DIR: box.out,
    VELMOR_FAST_RETRY: '1',
  };
}

async function startFake() {
  const child = spawn(fakePath, ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const [url] = await once(lines, 'line');
  return {
    url,
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

function writePNG(file, width, height) {
  const r = spawnSync(fakePath, ['png', file, String(width), String(height)]);
  assert.equal(r.status, 0, `could not write ${file}`);
}

async function connect(env, cwd, args = ['mcp']) {
  const transport = new RecordingTransport(
    new StdioClientTransport({ command: serverPath, args, env, cwd, stderr: 'ignore' }),
  );
  const client = new Client({ name: 'render-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

const textOf = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text);
const jobOf = (result) => JSON.parse(result.content[0].text);
const imagesOf = (result) => result.content.filter((c) => c.type === 'image');

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], 'not a JPEG');
  let i = 2;
  while (i + 9 < bytes.length) {
    if (bytes[i] !== 0xff) throw new Error('bad JPEG marker');
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    }
    i += 2 + length;
  }
  throw new Error('no frame header in JPEG');
}

function historyLines(n) {
  const lines = [];
  for (let i = 0; i < n; i++) {
    const id = `e2e${String(i).padStart(7, '0')}`;
    const createdAt = new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString();
    lines.push(JSON.stringify({ id, status: 'completed', task: 'text_to_image', createdAt, costUsd: 0, prompt: 'old' }));
  }
  return lines.join('\n') + '\n';
}

test('velmor-render as an MCP server', async (t) => {
  const fake = await startFake();
  const box = makeSandbox();
  fs.writeFileSync(box.history, historyLines(25));
  writePNG(path.join(box.work, 'cap.png'), 320, 240);
  const env = { ...baseEnv(box), GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: fake.url };
  const { client, transport } = await connect(env, box.work);
  const textToImage = (prompt, extra = {}) => ({
    name: 'render',
    arguments: { task: 'text_to_image', prompt, ...extra },
  });

  try {
    await t.test('identity and the eight tools with their exact schemas', async () => {
      assert.equal(client.getServerVersion().name, 'velmor-render');
      assert.equal(client.getServerVersion().version, '0.1.0');
      assert.match(client.getInstructions(), /^Local Velmor render engine \(Gemini image models/);

      const { tools } = await client.listTools();
      const expected = JSON.parse(fs.readFileSync(expectedPath, 'utf8'));
      assert.equal(tools.length, 8);
      assert.deepEqual(
        tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })),
        expected,
      );
      for (const tool of tools) {
        assert.equal(tool.outputSchema, undefined, `${tool.name} declares no output schema`);
      }
      // Property order is what the model reads; check it on the wire.
      const answer = transport.received.find((m) => m.result?.tools);
      for (const want of expected) {
        const got = answer.result.tools.find((tool) => tool.name === want.name);
        assert.deepEqual(Object.keys(got.inputSchema.properties), Object.keys(want.inputSchema.properties), want.name);
      }
    });

    await t.test('progress every five seconds carries the token', async () => {
      const seen = [];
      const result = await client.callTool(textToImage('a long corridor [slow]', { preview: false }), undefined, {
        onprogress: (p) => seen.push(p),
      });
      assert.equal(jobOf(result).status, 'completed');
      assert.ok(seen.length >= 1, 'no progress notification');
      assert.equal(seen[0].message, `rendering${ELLIPSIS} 5s`);
      assert.ok(seen[0].progress >= 5 && seen[0].progress < 6, `progress ${seen[0].progress}`);
      assert.equal(seen[0].total, undefined);

      const call = transport.sent.findLast((m) => m.method === 'tools/call');
      const token = call.params._meta.progressToken;
      const notes = transport.received.filter((m) => m.method === 'notifications/progress');
      assert.ok(notes.length >= 1);
      for (const n of notes) assert.equal(n.params.progressToken, token);
    });

    await t.test('a call without a token gets no progress', async () => {
      const before = transport.received.filter((m) => m.method === 'notifications/progress').length;
      const result = await client.callTool(textToImage('a long corridor again [slow]', { preview: false }));
      assert.equal(jobOf(result).status, 'completed');
      assert.equal(transport.received.filter((m) => m.method === 'notifications/progress').length, before);
    });

    await t.test('wait_seconds 0 returns the unfinished job; job_status returns it finished', async () => {
      const first = await client.callTool(textToImage('a quiet studio [brief]', { wait_seconds: 0 }));
      assert.equal(first.isError, false);
      assert.equal(first.content.length, 1, 'no images for an unfinished job');
      const job = jobOf(first);
      assert.ok(['queued', 'running'].includes(job.status), job.status);
      assert.equal(job.hint, 'still running; call job_status with this id');
      assert.match(job.id, /^[0-9a-f]{10}$/);

      const done = await client.callTool({ name: 'job_status', arguments: { id: job.id } });
      const finished = jobOf(done);
      assert.equal(finished.status, 'completed');
      assert.equal(finished.hint, undefined);
      for (const key of ['error', 'errorCode', 'attempts', 'sidecarPath']) assert.equal(finished[key], undefined, key);
      assert.deepEqual(Object.keys(finished), [...Object.keys(finished)].sort());
      assert.ok(fs.existsSync(finished.sidecar), 'sidecar on disk');
      assert.equal(finished.outputs.length, 1);
      assert.ok(finished.outputs[0].path.startsWith(box.out + path.sep), 'text_to_image writes to VELMOR_OUTPUT_DIR');

      const images = imagesOf(done);
      assert.equal(images.length, 1);
      assert.equal(images[0].mimeType, 'image/jpeg');
      const size = jpegSize(Buffer.from(images[0].data, 'base64'));
      assert.ok(Math.max(size.width, size.height) <= 768, JSON.stringify(size));
      assert.ok(size.width > 0 && size.height > 0);
      assert.equal(done.content[0].type, 'text', 'the text comes before the previews');
    });

    await t.test('preview false gives the text only', async () => {
      const result = await client.callTool(textToImage('a bright kitchen', { preview: false }));
      assert.equal(jobOf(result).status, 'completed');
      assert.equal(result.content.length, 1);
      assert.equal(result.content[0].type, 'text');
    });

    await t.test('a failed job is flagged and explains itself', async () => {
      const result = await client.callTool(textToImage('a forbidden brief [fail]'));
      assert.equal(result.isError, true);
      assert.equal(result.content.length, 1);
      const job = jobOf(result);
      assert.equal(job.status, 'failed');
      assert.match(job.error, /the brief was refused by the fake/);
      assert.equal(job.errorCode, 'invalid_input');
      assert.ok(Array.isArray(job.attempts) && job.attempts.length >= 1);
      assert.equal(job.hint, undefined);
    });

    await t.test('tasks outside a tool list are refused with the task lists', async () => {
      const render = await client.callTool({ name: 'render', arguments: { task: 'relight', prompt: 'dusk' } });
      assert.deepEqual(render, { content: [{ type: 'text', text: RENDER_TASKS_MESSAGE }], isError: true });
      for (const task of ['photo_restyle', 'Relight']) {
        const edit = await client.callTool({ name: 'edit', arguments: { task, input: 'cap.png', prompt: 'x' } });
        assert.deepEqual(edit, { content: [{ type: 'text', text: EDIT_TASKS_MESSAGE }], isError: true }, task);
      }
    });

    await t.test('the schema check refuses unknown keys and missing prompts', async () => {
      const extra = await client.callTool(textToImage('x', { strength: 0.4 }));
      assert.equal(extra.isError, true);
      assert.match(textOf(extra)[0], /strength/);
      const missing = await client.callTool({ name: 'render', arguments: { task: 'text_to_image' } });
      assert.equal(missing.isError, true);
      assert.match(textOf(missing)[0], /prompt/);
    });

    await t.test('null counts as absent', async () => {
      const result = await client.callTool(
        textToImage('a stair hall', { seed: null, creativity: null, preview: null, wait_seconds: null }),
      );
      assert.equal(result.isError, false, textOf(result)[0]);
      const job = jobOf(result);
      assert.equal(job.status, 'completed');
      const sidecar = JSON.parse(fs.readFileSync(job.sidecar, 'utf8'));
      assert.equal(sidecar.spec.seed, undefined);
      assert.equal(sidecar.spec.creativity, undefined);
      assert.equal(imagesOf(result).length, 1, 'preview null means the default, previews on');
    });

    await t.test('list_jobs with limit 0 lists twenty', async () => {
      for (const limit of [0, -5]) {
        const result = await client.callTool({ name: 'list_jobs', arguments: { limit } });
        assert.equal(JSON.parse(textOf(result)[0]).length, 20, `limit ${limit}`);
      }
      const three = JSON.parse(textOf(await client.callTool({ name: 'list_jobs', arguments: { limit: 3 } }))[0]);
      assert.equal(three.length, 3);
      assert.notEqual(three[0].prompt, 'old', 'jobs of this session come first');
    });

    await t.test('job_status of an unknown id', async () => {
      const result = await client.callTool({ name: 'job_status', arguments: { id: 'e2e0000001' } });
      assert.deepEqual(result, {
        content: [
          {
            type: 'text',
            text: 'job e2e0000001 not found in this session; see list_jobs or the JSON sidecar next to the outputs',
          },
        ],
        isError: true,
      });
    });

    await t.test("relative paths resolve against the server's working folder", async () => {
      const preview = await client.callTool({
        name: 'preview_prompt',
        arguments: { task: 'sketch_to_render', input: 'cap.png', prompt: 'brick facade', output_dir: 'renders' },
      });
      assert.equal(preview.isError, false, textOf(preview)[0]);
      const description = JSON.parse(textOf(preview)[0]);
      assert.equal(description.inputs.input, path.join(box.work, 'cap.png'));
      assert.equal(description.outputDir, path.join(box.work, 'renders'));
      assert.ok(!fs.existsSync(path.join(box.work, 'renders')), 'a dry run writes nothing');

      const edit = await client.callTool({
        name: 'edit',
        arguments: { task: 'relight', input: 'cap.png', prompt: 'golden hour', output_dir: 'renders', preview: false },
      });
      const job = jobOf(edit);
      assert.equal(job.status, 'completed', JSON.stringify(job));
      assert.equal(job.outputDir, path.join(box.work, 'renders'));
      assert.ok(job.outputs[0].path.startsWith(path.join(box.work, 'renders') + path.sep));
    });

    await t.test('the report tools answer', async () => {
      const models = JSON.parse(textOf(await client.callTool({ name: 'list_models', arguments: {} }))[0]);
      assert.deepEqual(Object.keys(models), ['providers', 'specs', 'warnings']);
      assert.ok(models.providers.length >= 1);
      assert.deepEqual(Object.keys(models.providers[0]), ['id', 'model', 'backend', 'backupFor', 'quality', 'costPerImage1K']);
      const styles = JSON.parse(textOf(await client.callTool({ name: 'list_styles', arguments: {} }))[0]);
      assert.ok(Array.isArray(styles) && styles.length > 0);
      const controls = JSON.parse(textOf(await client.callTool({ name: 'list_controls', arguments: {} }))[0]);
      assert.ok(Array.isArray(controls) && controls.length > 0);
      const refused = await client.callTool({ name: 'list_styles', arguments: { x: 1 } });
      assert.equal(refused.isError, true);
    });
  } finally {
    await client.close();
    await fake.stop();
  }
});

test('no argument serves MCP like mcp', async () => {
  const fake = await startFake();
  const box = makeSandbox();
  const env = { ...baseEnv(box), GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: fake.url };
  const { client } = await connect(env, box.work, []);
  try {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 8);
  } finally {
    await client.close();
    await fake.stop();
  }
});

test('closing standard input ends the server with status 0', async () => {
  const box = makeSandbox();
  const env = { ...baseEnv(box), GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: 'http://127.0.0.1:9' };
  const child = spawn(serverPath, ['mcp'], { env, cwd: box.work, stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = readline.createInterface({ input: child.stdout });
  child.stdin.write(
    JSON.stringify({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
    }) + '\n',
  );
  const [line] = await once(lines, 'line');
  assert.equal(JSON.parse(line).result.serverInfo.name, 'velmor-render');
  child.stdin.end();
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('without a provider the server stops before reading any message', async () => {
  const box = makeSandbox();
  const child = spawn(serverPath, ['mcp'], { env: baseEnv(box), cwd: box.work, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  let stdout = '';
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.on('data', (d) => (stdout += d));
  // Standard input stays open: the server must not wait for it.
  const [code] = await once(child, 'exit');
  child.stdin.destroy();
  assert.equal(code, 1);
  assert.equal(stdout, '');
  assert.match(
    stderr,
    new RegExp(
      `^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} velmor-render: no AI providers configured: set GEMINI_API_KEY, ` +
        `or GCP_PROJECT_ID with VERTEX_CREDENTIALS_PATH, in ${box.envFile.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\n$`,
      'm',
    ),
  );
});
