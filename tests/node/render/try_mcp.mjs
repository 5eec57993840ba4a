// A first MCP round trip with velmor-render, through the official client:
// start the server, list its tools, and dry-run a render with preview_prompt
// (nothing is sent to Gemini, nothing is written).
// Usage: node try_mcp.mjs <path-to-velmor-render>
// The server needs a provider configured to start; for a dry run any
// GEMINI_API_KEY value will do.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const server = process.argv[2];
if (!server) {
  console.error('usage: node try_mcp.mjs <path-to-velmor-render>');
  process.exit(2);
}

const client = new Client({ name: 'try-velmor-render', version: '1.0.0' });
await client.connect(
  new StdioClientTransport({ command: server, args: ['mcp'], env: { ...process.env }, stderr: 'inherit' }),
);
try {
  const { name, version } = client.getServerVersion();
  console.log(`connected to ${name} ${version}`);

  const { tools } = await client.listTools();
  console.log(`\n${tools.length} tools:`);
  for (const tool of tools) console.log(`  ${tool.name.padEnd(15)} ${tool.description.split('. ')[0]}`);

  const args = { task: 'text_to_image', prompt: 'a quiet reading room with oak shelves', style: 'japandi' };
  console.log(`\npreview_prompt ${JSON.stringify(args)}:`);
  const result = await client.callTool({ name: 'preview_prompt', arguments: args });
  console.log(result.content[0].text);
  if (result.isError) process.exitCode = 1;
} finally {
  await client.close();
}
