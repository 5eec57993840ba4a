// `update check` and `update download` of the Windows program under Wine,
// against a loopback feed signed with a test release key, for a user whose
// profile folder (and download folder) hold Vietnamese letters.
// Usage: node windows_update_test.mjs <wine-run> <bridge.exe> <oskel-release> <key.pem>
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';

const [wineRun, bridge, release, keyPath] = process.argv.slice(2);
if (!wineRun || !bridge || !release || !keyPath) {
  console.error('usage: node windows_update_test.mjs <wine-run> <bridge.exe> <oskel-release> <key.pem>');
  process.exit(2);
}

const USER = 'Nguyễn Văn An';
const base = mkdtempSync(join(tmpdir(), 'oskel-win-update-'));
const prefix = join(base, 'wineprefix');
const folder = join(base, 'Tải về của An');
after(() => rmSync(base, { recursive: true, force: true }));

// A stored (uncompressed) zip archive of name -> Buffer.
function zip(files) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data] of Object.entries(files)) {
    const nameBytes = Buffer.from(name, 'utf8');
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(0x0800, 6); // UTF-8 names
    head.writeUInt32LE(crc32(data), 14);
    head.writeUInt32LE(data.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc32(data), 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(head, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += head.length + nameBytes.length + data.length;
  }
  const centralSize = centrals.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

// Bytes a text-mode write would change: line feeds, CR LF and Ctrl+Z.
const INSTALLER = Buffer.from('Write-Host "Cài đặt"\n\r\n\x1a\x00tail', 'utf8');
const served = new Map();
const server = createServer((req, res) => {
  const body = served.get(req.url);
  if (!body) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Length': body.length }).end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
after(() => server.close());
const origin = `http://127.0.0.1:${server.address().port}`;

function publish(version) {
  const rbz = zip({
    'oskel_model/main.rb': Buffer.from(`VERSION = "${version}"\n`),
    'oskel_model/cai-dat/cai-dat-windows.ps1': INSTALLER,
  });
  const rbzPath = join(base, `oskel_model-${version}.rbz`);
  writeFileSync(rbzPath, rbz);
  const url = `${origin}/oskel_model-${version}.rbz`;
  const envelope = execFileSync(release, [
    'sign', '-key', keyPath, '-kid', 'oskel-e2e', '-package', rbzPath, '-version', version, '-url', url,
  ]);
  served.set(`/oskel_model-${version}.rbz`, rbz);
  served.set('/latest.json', envelope);
  return rbz;
}

// Runs the program under Wine; asynchronous, since this process serves the feed.
function run(args, url = `${origin}/latest.json`, extraEnv = {}) {
  const child = spawn(wineRun, [bridge, ...args], {
    env: { ...process.env, USER, LOGNAME: USER, VELMOR_WINEPREFIX: prefix, OSKEL_UPDATE_URL: url, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (d) => (stdout += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('close', (status) => {
      const lines = stdout.trim().split('\n');
      try {
        resolve({ status, json: JSON.parse(lines[lines.length - 1]), stderr });
      } catch (e) {
        reject(new Error(`no JSON line (status ${status}): ${stdout}${stderr}`));
      }
    });
  });
}

const roaming = join(prefix, 'drive_c', 'users', USER, 'AppData', 'Roaming');
const cacheFile = join(roaming, 'Oskel Model', 'update.json');

test('update check finds the release and keeps its cache in the roaming folder', async () => {
  publish('0.9.0');
  const got = await run(['update', 'check']);
  assert.equal(got.status, 0, got.stderr);
  assert.deepEqual(got.json, { available: true, current: '0.3.1', latest: '0.9.0', notes: null, ok: true });
  assert.ok(existsSync(cacheFile), cacheFile);
  assert.match(readFileSync(cacheFile, 'utf8'), /0\.9\.0/);
});

test('a second check replaces the cache file', async () => {
  publish('0.9.1');
  const got = await run(['update', 'check']);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.json.latest, '0.9.1');
  assert.match(readFileSync(cacheFile, 'utf8'), /0\.9\.1/);
});

test('update download unpacks byte for byte into a Vietnamese folder, paths with backslashes', async () => {
  const rbz = publish('0.9.2');
  const windowsFolder = 'Z:' + folder.replaceAll('/', '\\');
  const got = await run(['update', 'download', windowsFolder]);
  assert.equal(got.status, 0, got.stderr);
  assert.equal(got.json.ok, true, JSON.stringify(got.json));
  assert.equal(got.json.version, '0.9.2');
  assert.equal(got.json.rbz, `${windowsFolder}\\oskel_model-0.9.2.rbz`);
  assert.equal(got.json.installer, `${windowsFolder}\\goi\\oskel_model\\cai-dat\\cai-dat-windows.ps1`);
  assert.deepEqual(readFileSync(join(folder, 'oskel_model-0.9.2.rbz')), rbz);
  assert.deepEqual(readFileSync(join(folder, 'goi', 'oskel_model', 'cai-dat', 'cai-dat-windows.ps1')), INSTALLER);
});

test('a tampered package is refused', async () => {
  publish('0.9.3');
  const rbz = Buffer.from(served.get('/oskel_model-0.9.3.rbz'));
  rbz[rbz.length - 30] ^= 0xff;
  served.set('/oskel_model-0.9.3.rbz', rbz);
  const got = await run(['update', 'download', join(folder, 'hỏng')]);
  assert.equal(got.status, 1);
  assert.equal(got.json.ok, false);
  assert.ok(!existsSync(join(folder, 'hỏng', 'goi')));
});

// Certificate checks stay on. The feed runs on localhost with a certificate
// of its own; the program trusts the CA file that CURL_CA_BUNDLE names (under
// Wine the store's verdict is not observable, a named CA file's is).
function selfSigned(name) {
  const key = join(base, `${name}-key.pem`);
  const cert = join(base, `${name}-cert.pem`);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-days', '2', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  return { key: readFileSync(key), cert: readFileSync(cert), certPath: cert };
}

test('an HTTPS feed is checked against the trusted CA', async () => {
  const feedCert = selfSigned('feed');
  const otherCert = selfSigned('other');
  publish('0.9.4');
  const before = readFileSync(cacheFile, 'utf8');
  const tls = createTlsServer({ key: feedCert.key, cert: feedCert.cert }, (req, res) => {
    const body = served.get(req.url);
    res.writeHead(body ? 200 : 404).end(body);
  });
  await new Promise((resolve) => tls.listen(0, '127.0.0.1', resolve));
  const url = `https://localhost:${tls.address().port}/latest.json`;
  try {
    const refused = await run(['update', 'check'], url, { CURL_CA_BUNDLE: otherCert.certPath });
    assert.equal(refused.status, 1, JSON.stringify(refused.json));
    assert.equal(refused.json.ok, false);
    assert.equal(readFileSync(cacheFile, 'utf8'), before);

    const trusted = await run(['update', 'check'], url, { CURL_CA_BUNDLE: feedCert.certPath });
    assert.equal(trusted.status, 0, JSON.stringify(trusted.json) + trusted.stderr);
    assert.equal(trusted.json.latest, '0.9.4');
  } finally {
    tls.close();
  }
});
