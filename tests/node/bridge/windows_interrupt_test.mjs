// Ctrl+C ends the Windows program the way it ends on Linux: the server stops
// and the program exits with status 0 (without a console handler Windows
// would end it with STATUS_CONTROL_C_EXIT). Wine turns SIGINT into Ctrl+C.
// Usage: node windows_interrupt_test.mjs <wine-run> <bridge.exe>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';

const [wineRun, bridge] = process.argv.slice(2);

test('Ctrl+C ends a serving bridge with status 0', async () => {
  const child = spawn(wineRun, [bridge], { stdio: ['pipe', 'pipe', 'inherit'] });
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
