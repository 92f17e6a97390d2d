// What every tool shares: answers, progress reports and the call log.

import { scratch } from './media.js';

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
 * Registers a tool whose handler gets (args, {extra, report, sc}) where sc is a scratch folder
 * removed after the call. Each call is logged on standard error.
 */
export function tool(server, app, name, { description, inputSchema }, handler) {
  server.registerTool(name, { description, inputSchema }, async (args, extra) => {
    const started = Date.now();
    const report = progressFor(extra);
    const sc = await scratch();
    try {
      await report(0, `${name} started`, { force: true });
      const result = await handler(args, { extra, report, sc, signal: extra.signal });
      await report(1, `${name} done`, { force: true });
      app.log(`${name} ok ${((Date.now() - started) / 1000).toFixed(2)}s`);
      return result;
    } catch (err) {
      app.log(`${name} error ${((Date.now() - started) / 1000).toFixed(2)}s: ${err.message}`);
      throw err;
    } finally {
      await sc.cleanup();
    }
  });
}
