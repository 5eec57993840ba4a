// An MCP Bundle's settings as the official loader applies them: the manifest
// template filled in, validated with the pinned mcpb, and its mcp_config
// substituted by mcpb's own getMcpConfigForManifest with each optional
// setting left blank (absent, or an empty text) and filled. No ${...} may
// reach the program.
// Usage: node manifest_settings_test.mjs <manifest.json.in> ...
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { getMcpConfigForManifest, validateManifest } from '@anthropic-ai/mcpb/node';

const templates = process.argv.slice(2);
if (templates.length === 0) {
  console.error('usage: node manifest_settings_test.mjs <manifest.json.in> ...');
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), 'bundle-manifest-'));
after(() => rmSync(work, { recursive: true, force: true }));

// The build fills @VERSION@ and the like; any value will do here.
function fill(template) {
  return readFileSync(template, 'utf8').replaceAll(/@[A-Z_]+@/g, '1.2.3');
}

async function mcpConfig(manifest, userConfig) {
  return getMcpConfigForManifest({
    manifest,
    extensionPath: '/bundles/x',
    systemDirs: { HOME: '/home/u', DESKTOP: '/home/u/Desktop', DOCUMENTS: '/home/u/Documents', DOWNLOADS: '/home/u/Downloads' },
    userConfig,
    pathSeparator: '/',
  });
}

function unresolved(config) {
  const texts = [config.command, ...(config.args ?? []), ...Object.values(config.env ?? {})];
  return texts.filter((t) => typeof t === 'string' && t.includes('${'));
}

// A value for a setting of the given type, as a user would fill it in.
function filledValue(option) {
  switch (option.type) {
    case 'number': return 7;
    case 'boolean': return true;
    case 'directory': return '/home/u/Thư mục có dấu cách';
    case 'file': return '/home/u/key file.json';
    default: return 'a value';
  }
}

for (const template of templates) {
  const name = basename(template);
  const manifest = JSON.parse(fill(template));
  const settings = Object.entries(manifest.user_config ?? {});
  const optional = settings.filter(([, o]) => !o.required);
  const required = Object.fromEntries(settings.filter(([, o]) => o.required).map(([k, o]) => [k, filledValue(o)]));

  test(`${name}: validates with the official tool`, () => {
    // As packed: the icon beside the manifest.
    const folder = join(work, String(templates.indexOf(template)));
    mkdirSync(folder);
    if (manifest.icon) copyFileSync(join(dirname(template), manifest.icon), join(folder, manifest.icon));
    const path = join(folder, 'manifest.json');
    writeFileSync(path, JSON.stringify(manifest));
    assert.equal(validateManifest(path), true);
  });

  test(`${name}: every optional setting has a default`, () => {
    for (const [key, option] of optional) assert.notEqual(option.default, undefined, key);
  });

  test(`${name}: all optional settings blank`, async () => {
    for (const blank of [{}, Object.fromEntries(optional.map(([k]) => [k, '']))]) {
      const config = await mcpConfig(manifest, { ...required, ...blank });
      assert.ok(config, 'the loader gave no configuration');
      assert.deepEqual(unresolved(config), [], JSON.stringify(blank));
    }
  });

  for (const [key, option] of optional) {
    test(`${name}: ${key} filled, the others blank`, async () => {
      const value = filledValue(option);
      const config = await mcpConfig(manifest, { ...required, [key]: value });
      assert.deepEqual(unresolved(config), []);
      const reference = '${user_config.' + key + '}';
      const raw = manifest.server.mcp_config;
      for (const [variable, text] of Object.entries(raw.env ?? {})) {
        if (text.includes(reference)) assert.equal(config.env[variable], text.replace(reference, String(value)));
      }
      for (const [i, text] of (raw.args ?? []).entries()) {
        if (text.includes(reference)) assert.equal(config.args[i], text.replace(reference, String(value)));
      }
    });

    test(`${name}: ${key} blank reaches the program as its default`, async () => {
      const config = await mcpConfig(manifest, required);
      const reference = '${user_config.' + key + '}';
      for (const [variable, text] of Object.entries(manifest.server.mcp_config.env ?? {})) {
        if (text.includes(reference)) assert.equal(config.env[variable], text.replace(reference, String(option.default)));
      }
    });
  }
}
