// One tool call through the official MCP TypeScript SDK, the way an SDK user writes it:
// Client + StreamableHTTPClientTransport, connect (initialize and the initialized notification),
// callTool, print the file path (or the text), close.
//
// Usage: node sdk_call.mjs URL PROMPT   (the SDK is taken from ../standin/node_modules)
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const sdk = join(dirname(fileURLToPath(import.meta.url)), '..', 'standin', 'node_modules',
  '@modelcontextprotocol', 'sdk', 'dist', 'esm', 'client');
const { Client } = await import(pathToFileURL(join(sdk, 'index.js')).href);
const { StreamableHTTPClientTransport } = await import(pathToFileURL(join(sdk, 'streamableHttp.js')).href);

const [url, prompt] = process.argv.slice(2);
const client = new Client({ name: 'bench', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { 'X-Selmo-Studio': '1' } },
});
await client.connect(transport);
const result = await client.callTool({ name: 'generate_image_file', arguments: { prompt } });
const path = result.structuredContent?.path;
const text = (result.content ?? []).filter((c) => c.type === 'text').map((c) => c.text).join('\n');
process.stdout.write(`${typeof path === 'string' ? path : text}\n`);
await client.close();
