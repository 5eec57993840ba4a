// A minimal MCP server written with the official TypeScript SDK, for
// comparison: one tool, stdio transport.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/node/package.json', import.meta.url));
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');

const server = new McpServer({ name: 'mcp-bench-ts', version: '1.0.0' }, { instructions: 'Benchmark server.' });
server.tool('echo', 'Returns its text.', { text: z.string() }, async ({ text }) => ({
  content: [{ type: 'text', text }],
}));
await server.connect(new StdioServerTransport());
