// The Windows MCP Bundle as a desktop host uses it: validated and unpacked
// with the official mcpb tool, then the program its manifest names is started
// (under Wine) with the manifest's settings and driven by the official client.
// Usage: node windows_bundle_test.mjs <wine-run> <bundle.mcpb> <fake-extension>
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { getMcpConfigForManifest } from '@anthropic-ai/mcpb/node';

const [wineRun, bundle, fakePath] = process.argv.slice(2);
if (!wineRun || !bundle || !fakePath) {
  console.error('usage: node windows_bundle_test.mjs <wine-run> <bundle.mcpb> <fake-extension>');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const mcpb = join(here, '..', 'node_modules', '@anthropic-ai', 'mcpb', 'dist', 'cli', 'cli.js');

const base = mkdtempSync(join(tmpdir(), 'oskel-bundle-'));
const children = [];
after(() => {
  for (const c of children) c.kill();
  rmSync(base, { recursive: true, force: true });
});

const unpacked = join(base, 'bundle');
execFileSync(process.execPath, [mcpb, 'unpack', bundle, unpacked], { stdio: 'ignore' });
const manifest = JSON.parse(readFileSync(join(unpacked, 'manifest.json'), 'utf8'));

test('the manifest describes a Windows binary server with eleven tools', () => {
  execFileSync(process.execPath, [mcpb, 'validate', join(unpacked, 'manifest.json')], { stdio: 'ignore' });
  assert.equal(manifest.server.type, 'binary');
  assert.equal(manifest.server.entry_point, 'server/oskel-sketchup-mcp.exe');
  assert.ok(statSync(join(unpacked, manifest.server.entry_point)).size > 0);
  assert.deepEqual(manifest.compatibility.platforms, ['win32']);
  assert.equal(manifest.tools.length, 11);
  assert.equal(manifest.user_config.oskel_model_dir.required, false);
  assert.equal(manifest.server.mcp_config.env.OSKEL_MODEL_DIR, '${user_config.oskel_model_dir}');
});


test('the named program serves the official client', async () => {
  const modelDir = join(base, 'Mô hình');
  mkdirSync(modelDir);
  const fake = spawn(fakePath, [modelDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(fake);
  await new Promise((resolve, reject) => {
    fake.stdout.once('data', resolve);
    fake.once('error', reject);
  });
  // What a host does with mcp_config: the official loader substitutes the
  // bundle folder and the user's settings; then the command starts.
  const config = await getMcpConfigForManifest({
    manifest, extensionPath: unpacked, systemDirs: {}, userConfig: { oskel_model_dir: modelDir }, pathSeparator: '/',
  });
  const env = { ...process.env, ...config.env };
  const transport = new StdioClientTransport({
    command: wineRun,
    args: [config.command, ...config.args],
    env,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'bundle-e2e', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.equal(client.getServerVersion().version, manifest.version);
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), manifest.tools.map((t) => t.name).sort());
    const status = await client.callTool({ name: 'sketchup_status', arguments: {} });
    assert.equal(status.isError, false, JSON.stringify(status));
  } finally {
    await client.close();
  }
});
