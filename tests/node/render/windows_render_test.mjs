// velmor-render.exe under Wine for a Windows user whose profile folder name
// has non-ASCII characters and spaces: doctor shows the Windows default
// folders, `render` writes its image, and the program of the MCP Bundle,
// started with the official loader's settings, serves the official client;
// Ctrl+C ends a serving program cleanly.
// All Gemini traffic goes to the loopback fake. Wine takes the profile's
// known folders from its registry (it sets USERPROFILE, APPDATA and
// LOCALAPPDATA itself), so the test points them at its own profile in a Wine
// prefix of its own (VELMOR_WINEPREFIX).
// Usage: node windows_render_test.mjs <wine-run> <velmor-render.exe> <render_fake_gemini> <bundle.mcpb>
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { getMcpConfigForManifest } from '@anthropic-ai/mcpb/node';

const [wineRun, exe, fakePath, bundle] = process.argv.slice(2);
if (!wineRun || !exe || !fakePath || !bundle) {
  console.error('usage: node windows_render_test.mjs <wine-run> <velmor-render.exe> <render_fake_gemini> <bundle.mcpb>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const mcpb = path.join(here, '..', 'node_modules', '@anthropic-ai', 'mcpb', 'dist', 'cli', 'cli.js');

const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-render-win-')));
const children = [];
after(() => {
  for (const c of children) c.kill();
  fs.rmSync(base, { recursive: true, force: true });
});

// Wine's drive Z: is the Unix root.
const winPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');

// The user's profile, as Windows names its folders.
const profile = path.join(base, 'Người dùng Ân');
const roaming = path.join(profile, 'AppData', 'Roaming');
const local = path.join(profile, 'AppData', 'Local');
const pictures = path.join(profile, 'Pictures');
const work = path.join(profile, 'Bản vẽ của tôi');
for (const d of [roaming, local, pictures, work]) fs.mkdirSync(d, { recursive: true });

function setProfile() {
  const key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders';
  for (const [name, folder] of [['AppData', roaming], ['Local AppData', local], ['My Pictures', pictures]]) {
    execFileSync(wineRun, ['reg', 'add', key, '/v', name, '/t', 'REG_EXPAND_SZ', '/d', winPath(folder), '/f'], {
      stdio: 'ignore',
    });
  }
}
setProfile();

function profileEnv(extra = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('VELMOR_') || name.startsWith('GEMINI_') || name.startsWith('GCP_')) delete env[name];
  }
  delete env.GOOGLE_APPLICATION_CREDENTIALS;
  delete env.VERTEX_CREDENTIALS_PATH;
  return { ...env, VELMOR_FAST_RETRY: '1', ...extra };
}

function run(args, env) {
  return execFileSync(wineRun, [exe, ...args], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

async function startFake() {
  const child = spawn(fakePath, ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  const [url] = await once(readline.createInterface({ input: child.stdout }), 'line');
  return url;
}

const fakeUrl = await startFake();

test('doctor shows the Windows default folders under the profile', () => {
  const report = JSON.parse(run(['doctor'], profileEnv()));
  assert.equal(report.envFile, winPath(path.join(roaming, 'velmor-render', '.env')));
  assert.equal(report.historyFile, winPath(path.join(local, 'velmor-render', 'history.jsonl')));
  assert.equal(report.outputDir, winPath(path.join(pictures, 'velmor-render')));
  assert.match(run(['help'], profileEnv()), new RegExp(winPath(roaming).replaceAll('\\', '\\\\')));
});

test('the env file in roaming AppData is read', () => {
  const dir = path.join(roaming, 'velmor-render');
  fs.mkdirSync(dir, { recursive: true });
  const out = winPath(path.join(profile, 'Ảnh ra'));
  fs.writeFileSync(path.join(dir, '.env'), `GEMINI_API_KEY=from-file\nVELMOR_OUTPUT_DIR=${out}\n`);
  try {
    const report = JSON.parse(run(['doctor'], profileEnv()));
    assert.equal(report.envFileFound, true);
    assert.equal(report.outputDir, out);
  } finally {
    fs.rmSync(path.join(dir, '.env'));
  }
});

test('render writes the image and the history under the profile', () => {
  const out = path.join(profile, 'Kết quả render');
  const env = profileEnv({ GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: fakeUrl, VELMOR_OUTPUT_DIR: winPath(out) });
  const stdout = run(['render', '--task', 'text_to_image', '--prompt', 'phòng khách sáng', '--name', 'phòng'], env);
  const files = fs.readdirSync(out).filter((f) => !f.endsWith('.json'));
  assert.equal(files.length, 1, stdout);
  assert.ok(files[0].startsWith('phòng'), files[0]);
  assert.ok(fs.statSync(path.join(out, files[0])).size > 0);
  const history = fs.readFileSync(path.join(local, 'velmor-render', 'history.jsonl'), 'utf8').trim().split('\n');
  assert.equal(JSON.parse(history.at(-1)).status, 'completed');
});

test("the bundle's program serves the official client", async () => {
  const unpacked = path.join(base, 'bundle');
  execFileSync(process.execPath, [mcpb, 'unpack', bundle, unpacked], { stdio: 'ignore' });
  const manifest = JSON.parse(fs.readFileSync(path.join(unpacked, 'manifest.json'), 'utf8'));
  assert.equal(manifest.server.entry_point, 'server/velmor-render.exe');
  assert.deepEqual(manifest.compatibility.platforms, ['win32']);
  assert.equal(manifest.tools.length, 8);

  // The optional settings left blank, as most users will.
  const config = await getMcpConfigForManifest({
    manifest, extensionPath: unpacked, systemDirs: {}, userConfig: { gemini_api_key: 'e2e-key' }, pathSeparator: '/',
  });
  const transport = new StdioClientTransport({
    command: wineRun,
    args: [config.command, ...config.args],
    env: profileEnv({ ...config.env, VELMOR_GEMINI_API_BASE: fakeUrl }),
    cwd: work,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'render-windows-e2e', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.equal(client.getServerVersion().version, manifest.version);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), manifest.tools.map((t) => t.name).sort());

    const result = await client.callTool({
      name: 'render',
      arguments: { task: 'text_to_image', prompt: 'a quiet studio', preview: false },
    });
    assert.equal(result.isError, false, JSON.stringify(result));
    const job = JSON.parse(result.content[0].text);
    assert.equal(job.status, 'completed');
    assert.ok(job.outputs[0].path.startsWith(winPath(path.join(pictures, 'velmor-render')) + '\\'), job.outputs[0].path);
    const listed = await client.callTool({ name: 'list_jobs', arguments: {} });
    assert.ok(listed.content[0].text.includes(job.id));
  } finally {
    await client.close();
  }
});

// Wine turns SIGINT into Ctrl+C: the server ends as it does on a signal
// elsewhere, with status 0 (without a console handler Windows would end it
// with STATUS_CONTROL_C_EXIT).
test('Ctrl+C ends a serving velmor-render with status 0', async () => {
  const child = spawn(wineRun, [exe, 'mcp'], {
    env: profileEnv({ GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: fakeUrl }),
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  children.push(child);
  child.stdout.setEncoding('utf8');
  child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  const [first] = await once(child.stdout, 'data');
  assert.match(first, /"id":1/);
  const exited = once(child, 'exit');
  child.kill('SIGINT');
  const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
  const [code] = await exited;
  clearTimeout(timer);
  assert.equal(code, 0);
});
