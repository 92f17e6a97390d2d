// The client under test as the conformance suite runs one: `node client.mjs SERVER_URL`, with the
// scenario's name in MCP_CONFORMANCE_SCENARIO. brovik-selmo (path in BROVIK_SELMO) only knows its
// verbs, each calling a fixed tool, so each scenario it can take maps to one verb run against the
// scenario's server, the other application pointed at a port where nothing listens. Exits with the
// verb's status, its output passed on; a scenario with no verb here exits 2.
//
// tools_call wants a tool of its own (add_numbers with two numbers) called: the verb goes through a
// loopback relay that renames the call, the body's params.name and arguments and an Mcp-Name header
// naming the same tool, and passes every other byte both ways as it came (the handshake, every
// other header, the replies), so what the scenario checks of the wire is the client's own.

import http from 'node:http';
import net from 'node:net';
import { spawn } from 'node:child_process';

/** Each scenario's verb; `relay` renames the verb's tool call as the scenario wants it. */
const SCENARIOS = {
  tools_call: {
    verb: ['image', 'a fox', '--json'],
    relay: { from: 'generate_image_file', to: 'add_numbers', arguments: { a: 2, b: 3 } },
  },
  'sse-retry': { verb: ['gallery', '--json'] },
  'json-schema-ref-no-deref': { verb: ['status', '--json'] },
};

/** A loopback port that nothing listens on right now. */
function closedPort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** The request body with the tool call renamed, or as it came when it is no such call. */
function renamed(body, { from, to, arguments: args }) {
  let message;
  try {
    message = JSON.parse(body.toString('utf8'));
  } catch {
    return body;
  }
  if (message?.method !== 'tools/call' || message.params?.name !== from) return body;
  message.params.name = to;
  message.params.arguments = args;
  return Buffer.from(JSON.stringify(message));
}

/** Starts the relay to `target` (a URL); resolves with the URL the client is to use instead. */
function startRelay(target, rename) {
  const upstream = new URL(target);
  const relay = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = renamed(Buffer.concat(chunks), rename);
      const headers = { ...req.headers, host: upstream.host };
      if (headers['mcp-name'] === rename.from) headers['mcp-name'] = rename.to;
      // The body goes on whole, so its length is known.
      delete headers['transfer-encoding'];
      if (body.length > 0 || headers['content-length'] !== undefined) headers['content-length'] = String(body.length);
      const out = http.request({ hostname: upstream.hostname, port: upstream.port, path: req.url, method: req.method, headers }, (reply) => {
        res.writeHead(reply.statusCode, reply.rawHeaders);
        reply.pipe(res);
      });
      out.on('error', () => res.destroy());
      res.on('close', () => out.destroy());
      out.end(body);
    });
  });
  return new Promise((resolve) => {
    relay.listen(0, '127.0.0.1', () => {
      relay.unref();
      resolve(`http://127.0.0.1:${relay.address().port}${upstream.pathname}${upstream.search}`);
    });
  });
}

const serverUrl = process.argv.at(-1);
const name = process.env.MCP_CONFORMANCE_SCENARIO;
const scenario = SCENARIOS[name];
if (!process.env.BROVIK_SELMO) {
  process.stderr.write('client.mjs: BROVIK_SELMO names no client\n');
  process.exit(2);
}
if (!scenario || !serverUrl?.startsWith('http')) {
  process.stderr.write(`client.mjs: no verb for scenario '${name}' (${Object.keys(SCENARIOS).join(', ')})\n`);
  process.exit(2);
}
const studio = scenario.relay ? await startRelay(serverUrl, scenario.relay) : serverUrl;
const env = {
  ...process.env,
  BROVIK_SELMO_STUDIO_URL: studio,
  BROVIK_SELMO_EDITOR_URL: `http://127.0.0.1:${await closedPort()}/mcp`,
};
const client = spawn(process.env.BROVIK_SELMO, scenario.verb, { stdio: ['ignore', 'inherit', 'inherit'], env });
client.on('error', (err) => {
  process.stderr.write(`client.mjs: cannot run ${process.env.BROVIK_SELMO}: ${err.message}\n`);
  process.exit(2);
});
client.on('exit', (code, signal) => process.exit(code ?? (signal ? 128 : 1)));
