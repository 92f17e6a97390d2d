// One suite application: an MCP server over streamable HTTP at /mcp on a loopback port.
// Every session gets its own McpServer and transport; a session ends on DELETE, or after 30 minutes
// idle. GET /standin/sessions answers {"open": N}, the number of live sessions, for tests.
// Events carry ids from an event store, so a client whose stream dropped can resume it with GET and
// Last-Event-ID.

import { randomUUID } from 'node:crypto';
import express from 'express';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { localhostHostValidation } from '@modelcontextprotocol/sdk/server/middleware/hostHeaderValidation.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { InMemoryEventStore } from '@modelcontextprotocol/sdk/examples/shared/inMemoryEventStore.js';

const IDLE_MS = 30 * 60 * 1000;

function rpcError(res, status, code, message) {
  res.status(status).json({ jsonrpc: '2.0', error: { code, message }, id: null });
}

/**
 * name: "studio" or "editor"; register(server, app) adds the tools to a fresh McpServer.
 * Options: jsonResponse (plain JSON answers instead of event streams), requireHeader ([name, value]
 * that every MCP request must carry, else 400), toolDelayMs (a wait at the start of every tool
 * call), dropStreamMs (each tool call's event stream is dropped this far into the call, see
 * app.dropReply), pingClient (each tool call pings the client first), log (a function taking one
 * line).
 */
export function createSuiteApp({
  name, title, register, store, jsonResponse = false, requireHeader = null, toolDelayMs = 0,
  dropStreamMs = undefined, pingClient = false, log = () => {},
}) {
  const app = {
    name, store, toolDelayMs, dropStreamMs, pingClient, log: (line) => log(`${name}: ${line}`), sessions: new Map(),
  };
  const web = express();
  web.disable('x-powered-by');
  web.use(localhostHostValidation());
  // Before the header check: it is the stand-in's own question, not one the applications answer.
  web.get('/standin/sessions', (req, res) => {
    res.json({ open: app.sessions.size });
  });
  if (requireHeader) {
    const [header, value] = requireHeader;
    web.use((req, res, next) => {
      if (req.get(header) !== value) return rpcError(res, 400, -32000, `missing header ${header}: ${value}`);
      next();
    });
  }
  web.use(express.json({ limit: '64mb' }));
  // A body that is not JSON gets a JSON-RPC parse error, not an HTML page.
  web.use((err, req, res, next) => {
    if (err?.type === 'entity.parse.failed') return rpcError(res, 400, -32700, `Parse error: ${err.message}`);
    if (err?.type === 'entity.too.large') return rpcError(res, 413, -32000, 'request body too large');
    next(err);
  });

  const sessionFor = (req) => {
    const id = req.get('mcp-session-id');
    const s = id ? app.sessions.get(id) : undefined;
    if (s) s.seen = Date.now();
    return s;
  };

  web.post('/mcp', async (req, res) => {
    try {
      const known = sessionFor(req);
      if (known) return await known.transport.handleRequest(req, res, req.body);
      if (req.get('mcp-session-id')) return rpcError(res, 404, -32001, 'Session not found');
      if (!isInitializeRequest(req.body)) {
        return rpcError(res, 400, -32000, 'Bad Request: No valid session ID provided');
      }
      const server = new McpServer({ name: title, version: '0.1.0' }, { capabilities: { logging: {} } });
      register(server, app);
      const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: jsonResponse,
        eventStore: new InMemoryEventStore(),
        onsessioninitialized: (id) => {
          app.sessions.set(id, { transport, server, seen: Date.now() });
          app.log('session opened');
        },
      });
      // However a session ends (DELETE, idle, shutdown): the SDK aborts its calls in flight, and
      // it leaves the map and its server is closed.
      transport.onclose = () => {
        const id = transport.sessionId;
        if (id && app.sessions.get(id)?.transport === transport) {
          app.sessions.delete(id);
          app.log('session closed');
          server.close().catch(() => {});
        }
      };
      await server.connect(transport);
      await transport.handleRequest(req, res, req.body);
    } catch (err) {
      app.log(`request failed: ${err.stack ?? err}`);
      if (!res.headersSent) rpcError(res, 500, -32603, 'Internal server error');
    }
  });

  const bySession = async (req, res) => {
    const known = sessionFor(req);
    if (!known) {
      return req.get('mcp-session-id')
        ? rpcError(res, 404, -32001, 'Session not found')
        : rpcError(res, 400, -32000, 'Bad Request: No valid session ID provided');
    }
    await known.transport.handleRequest(req, res);
  };
  web.get('/mcp', bySession);
  web.delete('/mcp', bySession);

  const sweep = setInterval(() => {
    const now = Date.now();
    for (const s of [...app.sessions.values()]) {
      if (now - s.seen > IDLE_MS) s.transport.close().catch(() => {});
    }
  }, 60 * 1000);
  sweep.unref();

  /** Listens on 127.0.0.1:port (0 = any free port); resolves with the port taken. */
  app.listen = (port) => new Promise((resolve, reject) => {
    const http = web.listen(port, '127.0.0.1');
    http.once('error', reject);
    http.once('listening', () => {
      http.off('error', reject);
      app.http = http;
      resolve(http.address().port);
    });
  });

  /**
   * Ends the event stream of a call that was cancelled: no answer will come on it. (A plain JSON
   * reply has no such end; the client that cancelled stops waiting for it.)
   */
  app.endReply = (extra) => {
    if (jsonResponse || extra?.requestId === undefined) return;
    app.sessions.get(extra.sessionId)?.transport.closeSSEStream(extra.requestId);
  };

  /**
   * Drops the event stream of a call under way, as a network fault would: the call goes on, and
   * what it sends next waits in the event store for the client to resume the stream.
   */
  app.dropReply = (extra) => {
    if (jsonResponse || extra?.requestId === undefined) return;
    app.sessions.get(extra.sessionId)?.transport.closeSSEStream(extra.requestId);
  };

  app.close = async () => {
    clearInterval(sweep);
    for (const s of [...app.sessions.values()]) await s.transport.close().catch(() => {});
    app.sessions.clear();
    if (app.http) {
      await new Promise((resolve) => {
        app.http.close(() => resolve());
        app.http.closeAllConnections();
      });
    }
  };

  return app;
}
