// velmor-render.exe under Wine for a Windows user whose profile folder name
// has non-ASCII characters and spaces: doctor shows the Windows default
// folders, `render` writes its image, and the program of the MCP Bundle,
// started with the official loader's settings, serves the official client;
// Ctrl+C ends a serving program and its running job cleanly.
// All Gemini traffic goes to the loopback fake. The user is Wine's own: a
// prefix of the test's own (VELMOR_WINEPREFIX) made for a user of that name,
// so the program finds its folders through the system's known folders, as
// on Windows.
// Usage: node windows_render_test.mjs <wine-run> <velmor-render.exe> <render_fake_gemini> <bundle.mcpb>
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { getMcpConfigForManifest } from '@anthropic-ai/mcpb/node';

const [wineRun, exe, fakePath, bundle] = process.argv.slice(2);
const prefix = process.env.VELMOR_WINEPREFIX;
if (!wineRun || !exe || !fakePath || !bundle || !prefix) {
  console.error('usage: VELMOR_WINEPREFIX=<dir> node windows_render_test.mjs <wine-run> <velmor-render.exe> <render_fake_gemini> <bundle.mcpb>');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const mcpb = path.join(here, '..', 'node_modules', '@anthropic-ai', 'mcpb', 'dist', 'cli', 'cli.js');

const children = [];
after(() => {
  for (const c of children) c.kill('SIGKILL');
});

// Wine names the profile after the Unix user it was made for, and links its
// Pictures, Documents and the like to the Unix home: that home is a folder of
// the prefix, and the links become real folders, as in a Windows profile.
const user = 'Người dùng Ân';
const unixHome = path.join(prefix, 'unix-home');
const profile = path.join(prefix, 'drive_c', 'users', user);
const profileWin = `C:\\users\\${user}`;
const linkedFolders = ['Desktop', 'Documents', 'Downloads', 'Music', 'Pictures', 'Videos'];

function prepareProfile() {
  // A prefix made for another Unix user would give this one a profile of
  // AppData alone: the prefix is made anew for this user.
  if (!fs.existsSync(path.join(prefix, '.velmor-ready')) || !fs.lstatSync(path.join(profile, 'Pictures'), { throwIfNoEntry: false })) {
    spawnSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: prefix }, stdio: 'ignore' });
    fs.rmSync(prefix, { recursive: true, force: true });
    fs.mkdirSync(unixHome, { recursive: true });
    execFileSync(wineRun, ['cmd', '/c', 'exit'], { env: { ...process.env, USER: user, HOME: unixHome }, stdio: 'ignore' });
  }
  for (const name of linkedFolders) {
    const folder = path.join(profile, name);
    if (fs.lstatSync(folder, { throwIfNoEntry: false })?.isSymbolicLink()) fs.unlinkSync(folder);
    fs.mkdirSync(folder, { recursive: true });
  }
  // What earlier runs left.
  for (const dir of ['AppData/Roaming/velmor-render', 'AppData/Local/velmor-render', 'Pictures/velmor-render', 'Kết quả render']) {
    fs.rmSync(path.join(profile, dir), { recursive: true, force: true });
  }
}
prepareProfile();

const roaming = path.join(profile, 'AppData', 'Roaming');
const local = path.join(profile, 'AppData', 'Local');
const pictures = path.join(profile, 'Pictures');
const work = path.join(profile, 'Documents', 'Bản vẽ của tôi');
fs.mkdirSync(work, { recursive: true });
const historyFile = path.join(local, 'velmor-render', 'history.jsonl');

// The first program of a Wine server starts Wine's own services, which keep
// its standard error until the server ends (30 s after the last program):
// a waiting program of the test's own, with no output to wait for, starts
// them and keeps the server up meanwhile.
children.push(spawn(wineRun, ['cmd'], { env: profileEnv(), stdio: ['pipe', 'ignore', 'ignore'] }));
execFileSync(wineRun, ['cmd', '/c', 'exit'], { env: profileEnv(), stdio: 'ignore' });

// The Windows name of a folder of the profile.
const winPath = (unixPath) => profileWin + path.relative(profile, unixPath).replaceAll('/', '\\').replace(/^(?=.)/, '\\');

function profileEnv(extra = {}) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('VELMOR_') || name.startsWith('GEMINI_') || name.startsWith('GCP_')) delete env[name];
  }
  delete env.GOOGLE_APPLICATION_CREDENTIALS;
  delete env.VERTEX_CREDENTIALS_PATH;
  return { ...env, USER: user, HOME: unixHome, VELMOR_WINEPREFIX: prefix, VELMOR_FAST_RETRY: '1', ...extra };
}

function run(args, env) {
  return execFileSync(wineRun, [exe, ...args], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function historyEntry(id) {
  const lines = fs.readFileSync(historyFile, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return lines.find((entry) => entry.id === id);
}

async function startFake() {
  const child = spawn(fakePath, ['serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  const [url] = await once(readline.createInterface({ input: child.stdout }), 'line');
  return url;
}

const fakeUrl = await startFake();

test('doctor and help show the Windows default folders under the profile', () => {
  const report = JSON.parse(run(['doctor'], profileEnv()));
  assert.equal(report.envFile, winPath(path.join(roaming, 'velmor-render', '.env')));
  assert.equal(report.historyFile, winPath(historyFile));
  assert.equal(report.outputDir, winPath(path.join(pictures, 'velmor-render')));
  assert.ok(run(['help'], profileEnv()).includes(winPath(roaming)));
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

test('render writes the image named from its non-ASCII argument, and the history', () => {
  const out = path.join(profile, 'Kết quả render');
  const env = profileEnv({ GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: fakeUrl, VELMOR_OUTPUT_DIR: '~\\Kết quả render' });
  const job = JSON.parse(run(['render', '--task', 'text_to_image', '--prompt', 'phòng khách sáng', '--name', 'phòng khách'], env));
  assert.equal(job.status, 'completed');
  const files = fs.readdirSync(out).filter((f) => !f.endsWith('.json'));
  assert.deepEqual(files, [`phòng_khách-${job.id}-1.png`]);
  assert.equal(job.outputs[0].path, winPath(path.join(out, files[0])));
  assert.ok(fs.statSync(path.join(out, files[0])).size > 0);
  assert.equal(historyEntry(job.id).status, 'completed');
});

test("the bundle's program serves the official client", async () => {
  const unpacked = path.join(prefix, 'bundle');
  fs.rmSync(unpacked, { recursive: true, force: true });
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

// Wine delivers SIGINT as Ctrl+C, through the console control handlers as
// Windows does. The server ends as on a signal elsewhere: the running job
// (its Gemini call never answered) gets its grace, then ends as interrupted
// with its record, and the status is 0 (without a console handler Windows
// would end it with STATUS_CONTROL_C_EXIT). Standard input is a Unix pipe
// here, which Windows can't interrupt a read of.
test('Ctrl+C ends a serving velmor-render and its running job', async (t) => {
  const silent = net.createServer((socket) => t.after(() => socket.destroy()));
  silent.listen(0, '127.0.0.1');
  await once(silent, 'listening');
  t.after(() => silent.close());
  const child = spawn(wineRun, [exe, 'mcp'], {
    env: profileEnv({ GEMINI_API_KEY: 'e2e-key', VELMOR_GEMINI_API_BASE: `http://127.0.0.1:${silent.address().port}` }),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  children.push(child);
  const exited = once(child, 'exit');
  const answers = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const call = async (id, method, params) => {
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    for (;;) {
      const { value, done } = await answers.next();
      assert.ok(!done, 'the server ended early');
      const message = JSON.parse(value);
      if (message.id === id) return message;
    }
  };
  await call(1, 'initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } });
  child.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
  const started = await call(2, 'tools/call', {
    name: 'render', arguments: { task: 'text_to_image', prompt: 'a long corridor', wait_seconds: 0 },
  });
  const job = JSON.parse(started.result.content[0].text);
  assert.match(job.status, /^(queued|running)$/);

  child.kill('SIGINT');
  const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
  const [code, signal] = await exited;
  clearTimeout(timer);
  assert.deepEqual([code, signal], [0, null]);
  const entry = historyEntry(job.id);
  assert.deepEqual([entry?.status, entry?.error], ['failed', 'interrupted by shutdown']);
});
