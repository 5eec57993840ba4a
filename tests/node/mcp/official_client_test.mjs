// Drives an MCP server built from platform::mcp with the official TypeScript
// client. Usage: node official_client_test.mjs <path-to-server-binary>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';

const serverPath = process.argv[2];
if (!serverPath) {
  console.error('usage: node official_client_test.mjs <server-binary>');
  process.exit(2);
}

// Passes messages through, recording both directions, and can ask for an
// older protocol version than the client's own.
class RecordingTransport {
  constructor(inner, protocolVersion) {
    this.inner = inner;
    this.protocolVersion = protocolVersion;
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
    if (this.protocolVersion && message.method === 'initialize') {
      message = { ...message, params: { ...message.params, protocolVersion: this.protocolVersion } };
    }
    this.sent.push(message);
    return this.inner.send(message, options);
  }
  async close() {
    return this.inner.close();
  }
  negotiatedVersion() {
    const init = this.sent.find((m) => m.method === 'initialize');
    return this.received.find((m) => m.id === init.id)?.result?.protocolVersion;
  }
}

async function connect(protocolVersion) {
  const transport = new RecordingTransport(
    new StdioClientTransport({ command: serverPath, args: [], stderr: 'inherit' }),
    protocolVersion,
  );
  const client = new Client({ name: 'e2e-client', version: '1.0.0' });
  const errors = [];
  client.onerror = (e) => errors.push(e);
  await client.connect(transport);
  return { client, transport, errors };
}

async function withClient(protocolVersion, fn) {
  const session = await connect(protocolVersion);
  try {
    await fn(session);
    assert.deepEqual(session.errors.map(String), [], 'client reported protocol errors');
  } finally {
    await session.client.close();
  }
}

const textOf = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text);

for (const version of [LATEST_PROTOCOL_VERSION, '2024-11-05']) {
  test(`initialize and list tools with protocol ${version}`, () =>
    withClient(version, async ({ client, transport }) => {
      assert.equal(transport.negotiatedVersion(), version);
      assert.deepEqual(client.getServerVersion(), { name: 'mcp-fixture', title: 'MCP Fixture', version: '1.2.3' });
      assert.equal(client.getInstructions(), 'Fixture instructions <&>.');
      assert.deepEqual(client.getServerCapabilities(), { tools: {} });

      const { tools } = await client.listTools();
      const names = tools.map((t) => t.name);
      assert.deepEqual(names, [...names].sort());
      assert.deepEqual(names, ['cancellations', 'echo', 'fail', 'image', 'meet', 'progress', 'raw', 'release', 'wait_for_cancel']);
      const echo = tools.find((t) => t.name === 'echo');
      assert.equal(echo.title, 'Echo');
      assert.equal(echo.description, 'Fixture tool echo.');
      assert.deepEqual(echo.annotations, { readOnlyHint: true, idempotentHint: true, openWorldHint: false });
      assert.deepEqual(echo.inputSchema.required, ['text']);
      assert.equal(tools.find((t) => t.name === 'image').annotations, undefined);

      const result = await client.callTool({ name: 'echo', arguments: { text: 'xin chào', upper: null } });
      assert.deepEqual(result, { content: [{ type: 'text', text: 'xin chào' }], isError: false });
      await client.ping();
    }));
}

test('text, image and error results', () =>
  withClient(undefined, async ({ client }) => {
    const upper = await client.callTool({ name: 'echo', arguments: { text: 'abc', upper: true } });
    assert.deepEqual(textOf(upper), ['ABC']);

    const image = await client.callTool({ name: 'image', arguments: {} });
    assert.equal(image.isError, false);
    assert.equal(image.content[0].type, 'image');
    assert.equal(image.content[0].mimeType, 'image/png');
    const bytes = Buffer.from(image.content[0].data, 'base64');
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(bytes.length, 69);
    assert.deepEqual(image.content[1], { type: 'text', text: 'one red pixel' });

    const failed = await client.callTool({ name: 'fail', arguments: {} });
    assert.deepEqual(failed, { content: [{ type: 'text', text: 'the fixture failed on purpose' }], isError: true });

    const raw = await client.callTool({ name: 'raw', arguments: { b: [1, { c: 'd' }], a: 'é' } });
    assert.deepEqual(textOf(raw), ['{"b":[1,{"c":"d"}],"a":"é"}']);
  }));

test('schema refusals are error results', () =>
  withClient(undefined, async ({ client }) => {
    const cases = [
      [{}, 'invalid arguments: missing required property "text"'],
      [{ text: 'a', loud: true }, 'invalid arguments: unexpected property "loud"'],
      [{ text: 5 }, 'invalid arguments: at /text: want string, got integer'],
    ];
    for (const [args, message] of cases) {
      const result = await client.callTool({ name: 'echo', arguments: args });
      assert.deepEqual(result, { content: [{ type: 'text', text: message }], isError: true });
    }
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), (e) => e.code === -32602);
  }));

test('progress reaches onprogress with the token the client sent', () =>
  withClient(undefined, async ({ client, transport }) => {
    const seen = [];
    let release;
    const result = await client.callTool({ name: 'progress', arguments: { steps: 3 } }, undefined, {
      onprogress: (p) => {
        seen.push(p);
        // The tool answers once released, after its notifications are handled.
        if (seen.length === 3) release = client.callTool({ name: 'release', arguments: {} });
      },
    });
    assert.deepEqual(textOf(await release), ['released']);
    assert.deepEqual(seen, [
      { progress: 1, message: 'step 1' },
      { progress: 2, message: 'step 2' },
      { progress: 3, message: 'step 3' },
    ]);
    const call = transport.sent.find((m) => m.method === 'tools/call' && m.params.name === 'progress');
    const token = call.params._meta.progressToken;
    assert.deepEqual(textOf(result), [`token ${JSON.stringify(token)}`]);
    const notes = transport.received.filter((m) => m.method === 'notifications/progress');
    assert.equal(notes.length, 3);
    for (const n of notes) assert.equal(n.params.progressToken, token);

    // Without onprogress the client sends no token and gets no notifications.
    const quiet = await client.callTool({ name: 'progress', arguments: { steps: 2 } });
    assert.deepEqual(textOf(quiet), ['no progress']);
    assert.equal(transport.received.filter((m) => m.method === 'notifications/progress').length, 3);
  }));

test('cancellation through an AbortSignal reaches the handler', () =>
  withClient(undefined, async ({ client, transport }) => {
    const controller = new AbortController();
    const call = client.callTool({ name: 'wait_for_cancel', arguments: {} }, undefined, {
      signal: controller.signal,
      onprogress: () => controller.abort('user stopped it'),
    });
    await assert.rejects(call);
    const cancelled = transport.sent.find((m) => m.method === 'notifications/cancelled');
    assert.ok(cancelled, 'client sent notifications/cancelled');

    let count = '0';
    for (let i = 0; i < 500 && count === '0'; i++) {
      count = textOf(await client.callTool({ name: 'cancellations', arguments: {} }))[0];
      if (count === '0') await new Promise((r) => setTimeout(r, 10));
    }
    assert.equal(count, '1');
    await client.ping();
    const requestId = cancelled.params.requestId;
    assert.equal(transport.received.filter((m) => m.id === requestId).length, 0, 'a cancelled call got an answer');
  }));

test('ten overlapping calls', () =>
  withClient(undefined, async ({ client }) => {
    const calls = [];
    for (let n = 0; n < 10; n++) calls.push(client.callTool({ name: 'meet', arguments: { n, of: 10 } }));
    const results = await Promise.all(calls);
    results.forEach((r, n) => assert.deepEqual(r, { content: [{ type: 'text', text: `met ${n}` }], isError: false }));
  }));
