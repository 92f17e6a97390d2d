// What every tool shares: answers, progress reports and the call log.

import { rm } from 'node:fs/promises';
import { EmptyResultSchema } from '@modelcontextprotocol/sdk/types.js';
import { pause, scratch, stopIfCancelled, ToolFailure } from './media.js';

/** A successful answer: one text item and the structured value. */
export function answer(text, structured) {
  const result = { content: [{ type: 'text', text }] };
  if (structured !== undefined) result.structuredContent = structured;
  return result;
}

/**
 * Progress for one call. report(fraction, message) sends notifications/progress tied to the
 * request when, and only when, the request carried _meta.progressToken. Values only go up,
 * on a scale of 0 to 100, and are sent at most every 100 ms (the last one always).
 */
export function progressFor(extra) {
  const token = extra?._meta?.progressToken;
  let last = -1;
  let lastAt = 0;
  const report = async (fraction, message, { force = false } = {}) => {
    if (token === undefined) return;
    const progress = Math.round(Math.min(1, Math.max(0, fraction)) * 1000) / 10;
    if (progress <= last) return;
    const now = Date.now();
    if (!force && progress < 100 && now - lastAt < 100) return;
    last = progress;
    lastAt = now;
    const params = { progressToken: token, progress, total: 100 };
    if (message) params.message = message;
    try {
      await extra.sendNotification({ method: 'notifications/progress', params });
    } catch {
      // a client that went away misses its progress; the call itself decides the outcome
    }
  };
  report.enabled = token !== undefined;
  return report;
}

/**
 * Registers a tool whose handler gets (args, ctx) with
 *   ctx.signal      aborted when the client cancels the call (or its session ends)
 *   ctx.report      progress, see progressFor
 *   ctx.sc          a scratch folder, removed after the call
 *   ctx.newFile     like store.newFile, and the file counts as this call's output
 *   ctx.output(f)   counts another file the call made as its output
 *   ctx.extra       what the SDK passed
 * A call that is cancelled or fails leaves none of its outputs behind: the programs it started are
 * killed (see media.run), then its outputs are removed. With app.pingClient (--ping-client) the
 * call first pings the client and fails without its answer; the wait of app.toolDelayMs
 * (--tool-delay) comes next. With app.dropStreamMs (--drop-stream) the call's event stream is
 * dropped that far into the call, just after a log event that gives the client an event id. Each call is logged on standard error: "<tool> started" when it begins, then one of
 * "<tool> ok 1.23s", "<tool> error 1.23s: why" and "<tool> cancelled 1.23s".
 */
export function tool(server, app, name, { description, inputSchema }, handler) {
  server.registerTool(name, { description, inputSchema }, async (args, extra) => {
    const started = Date.now();
    const took = () => `${((Date.now() - started) / 1000).toFixed(2)}s`;
    const { signal } = extra;
    app.log(`${name} started`);
    const report = progressFor(extra);
    const outputs = new Set();
    const newFile = async (folder, label, ext) => {
      const file = await app.store.newFile(folder, label, ext);
      outputs.add(file);
      return file;
    };
    let sc;
    let drop;
    if (app.dropStreamMs !== undefined) {
      drop = setTimeout(async () => {
        try {
          await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: `${name}: the stream drops now` } });
        } catch {
          // nothing to drop
        }
        app.log(`${name} stream dropped`);
        app.dropReply(extra);
      }, app.dropStreamMs);
    }
    try {
      if (app.pingClient) {
        await extra.sendRequest({ method: 'ping' }, EmptyResultSchema, { timeout: 10000 });
        app.log(`${name} pinged the client`);
      }
      sc = await scratch();
      await report(0, `${name} started`, { force: true });
      await pause(app.toolDelayMs ?? 0, signal);
      const result = await handler(args, { extra, report, sc, signal, newFile, output: (file) => outputs.add(file) });
      await report(1, `${name} done`, { force: true });
      // A cancel that came while the last step ran still wins: the SDK drops the answer.
      stopIfCancelled(signal);
      app.log(`${name} ok ${took()}`);
      return result;
    } catch (err) {
      // Tidy first: once the line is logged, nothing of the call is left.
      await Promise.all([...outputs].map((file) => rm(file, { force: true }).catch(() => {})));
      await sc?.cleanup();
      if (signal.aborted) {
        app.log(`${name} cancelled ${took()}`);
        app.endReply(extra);
        throw new ToolFailure('request cancelled');
      }
      app.log(`${name} error ${took()}: ${err.message}`);
      throw err;
    } finally {
      clearTimeout(drop);
      await sc?.cleanup();
    }
  });
}
