// One suite application served as an application built on the MCP TypeScript server SDK v2
// (@modelcontextprotocol/server) is: createMcpHandler with a server made afresh for every request,
// mounted on node:http with the SDK's own Node adapter. It speaks MCP 2026-07-28 (no initialize, no
// session: every request carries its revision in _meta and in headers); in the SDK's default mode
// it also answers 2025-era requests one by one without a session (GET and DELETE get 405), and with
// legacy: 'reject' it refuses them (an initialize gets HTTP 400, JSON-RPC -32022).
//
// The tools are the stand-in's own (studio.js, editor.js): they are written against the first SDK's
// McpServer, so registerTool here hands them a server of that shape, their zod 3 schemas given the
// JSON Schema conversion that SDK v2 asks of a schema, and a handler context of the first SDK's
// shape (signal, _meta, sendNotification).

import http from 'node:http';
import { createMcpHandler, McpServer } from '@modelcontextprotocol/server';
import { localhostHostValidation, toNodeHandler } from '@modelcontextprotocol/node';
import { toJsonSchemaCompat } from '@modelcontextprotocol/sdk/server/zod-json-schema-compat.js';

/** A zod 3 schema as the Standard Schema with JSON Schema that SDK v2's registerTool takes. */
function standardSchemaOf(schema) {
  const json = toJsonSchemaCompat(schema, { strictUnions: true, pipeStrategy: 'input' });
  return { '~standard': { ...schema['~standard'], jsonSchema: { input: () => json, output: () => json } } };
}

/** What the tools expect as their second argument, made from SDK v2's handler context. */
function extraOf(ctx) {
  const req = ctx.mcpReq;
  return {
    signal: req.signal,
    requestId: req.id,
    _meta: req._meta,
    sendNotification: (notification) => req.notify(notification),
    sendRequest: (request, _schema, options) => req.send(request, options),
  };
}

/** A server of the first SDK's McpServer shape, as far as the tools use it, registering on `server`. */
function firstSdkShape(server) {
  return {
    registerTool(name, { description, inputSchema }, handler) {
      return server.registerTool(name, { description, inputSchema: standardSchemaOf(inputSchema) },
        (args, ctx) => handler(args, extraOf(ctx)));
    },
  };
}

function rpcError(res, status, code, message) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ jsonrpc: '2.0', error: { code, message }, id: null }));
}

/**
 * name: "studio" or "editor"; register(server, app) adds the tools. Options: legacy ('stateless',
 * the SDK's default, or 'reject'), requireHeader ([name, value] that every MCP request must carry,
 * else 400), toolDelayMs (a wait at the start of every tool call), log (a function taking one line).
 * Resolves nothing itself: listen(port) starts it and close() stops it.
 */
export function createSdk2App({ name, title, register, store, legacy = 'stateless', requireHeader = null, toolDelayMs = 0, log = () => {} }) {
  // The fields the tools read (toolkit.js); there are no sessions, so nothing to drop or end.
  const app = {
    name, store, toolDelayMs, dropStreamMs: undefined, pingClient: false, log: (line) => log(`${name}: ${line}`),
    endReply: () => {}, dropReply: () => {},
  };
  const factory = () => {
    const server = new McpServer({ name: title, version: '0.1.0' }, { capabilities: { logging: {} } });
    register(firstSdkShape(server), app);
    return server;
  };
  const handler = createMcpHandler(factory, { legacy, onerror: (err) => app.log(`request failed: ${err.message}`) });
  const serve = toNodeHandler(handler);
  const hostAllowed = localhostHostValidation();
  const web = http.createServer((req, res) => {
    if (!hostAllowed(req, res)) return;
    const { pathname } = new URL(req.url, 'http://localhost');
    if (pathname === '/standin/sessions') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ open: 0 }));
      return;
    }
    if (pathname !== '/mcp') return rpcError(res, 404, -32000, `no MCP endpoint at ${pathname}`);
    if (requireHeader && req.headers[requireHeader[0].toLowerCase()] !== requireHeader[1]) {
      return rpcError(res, 400, -32000, `missing header ${requireHeader[0]}: ${requireHeader[1]}`);
    }
    serve(req, res);
  });

  /** Listens on 127.0.0.1:port (0 = any free port); resolves with the port taken. */
  app.listen = (port) => new Promise((resolve, reject) => {
    web.listen(port, '127.0.0.1');
    web.once('error', reject);
    web.once('listening', () => {
      web.off('error', reject);
      resolve(web.address().port);
    });
  });

  app.close = async () => {
    await handler.close();
    await new Promise((resolve) => {
      web.close(() => resolve());
      web.closeAllConnections();
    });
  };

  return app;
}
