// The stand-in served on the MCP server SDK v2 (--sdk2): what it answers on the wire, in the SDK's
// default mode and with legacy requests refused. The command-line client meets these answers as
// they are, so a change of the SDK that moves them shows here first.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStandin, rawPost, eventMessages, textOf } from '../test-support/standin.js';

const STUDIO = { 'X-Selmo-Studio': '1' };
const MODERN = '2026-07-28';
const CLIENT = { name: 'brovik-selmo', version: '0.1.2' };

/** The client's first request, byte for byte as it sends it. */
const FIRST_REQUEST = '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"brovik-selmo","version":"0.1.2"}}}';

/** The per-request _meta of a 2026-07-28 request, and more members (a progress token) first. */
const envelope = (more = {}) => ({
  ...more,
  'io.modelcontextprotocol/protocolVersion': MODERN,
  'io.modelcontextprotocol/clientInfo': CLIENT,
  'io.modelcontextprotocol/clientCapabilities': {},
});

/** The headers of a 2026-07-28 request: its revision, its method and, for tools/call, the tool. */
const modernHeaders = (method, name) => ({
  ...STUDIO, 'MCP-Protocol-Version': MODERN, 'Mcp-Method': method, ...(name ? { 'Mcp-Name': name } : {}),
});

async function postText(url, body, headers) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', ...headers },
    body,
  });
  return { status: res.status, headers: res.headers, body: await res.text() };
}

/** The JSON-RPC messages of a reply, whether one JSON body or an event stream. */
const messagesOf = (reply) => (reply.headers.get('content-type') === 'text/event-stream' ? eventMessages(reply.body) : [JSON.parse(reply.body)]);

for (const mode of ['stateless', 'reject']) {
  test(`SDK v2 (${mode}): the client's initialize, then 2026-07-28 requests for the studio's and the editor's tools`, async (t) => {
    const s = await startStandin(['--quiet', '--sdk2', mode, '--require-studio-header']);
    t.after(() => s.stop());

    const init = await postText(s.studio, FIRST_REQUEST, STUDIO);
    assert.equal(init.headers.get('mcp-session-id'), null, 'no session either way');
    if (mode === 'reject') {
      assert.equal(init.status, 400);
      assert.equal(init.headers.get('content-type'), 'application/json');
      assert.equal(init.body, '{"jsonrpc":"2.0","error":{"code":-32022,"message":"Unsupported protocol version: 2025-03-26",'
        + '"data":{"supported":["2026-07-28"],"requested":"2025-03-26"}},"id":1}');
    } else {
      assert.equal(init.status, 200);
      assert.equal(init.headers.get('content-type'), 'text/event-stream');
      assert.equal(eventMessages(init.body)[0].result.protocolVersion, '2025-03-26');
      for (const method of ['GET', 'DELETE']) {
        const res = await fetch(s.studio, { method, headers: { ...STUDIO, accept: 'text/event-stream' } });
        assert.equal(res.status, 405, method);
        await res.body?.cancel();
      }
    }

    for (const [url, tool] of [[s.studio, 'generate_image_file'], [s.editor, 'check_ffmpeg']]) {
      const listed = await rawPost(url, { jsonrpc: '2.0', id: 2, method: 'tools/list', params: { _meta: envelope() } },
        { headers: modernHeaders('tools/list') });
      assert.equal(listed.status, 200, listed.body);
      const { result } = JSON.parse(listed.body);
      assert.equal(result.resultType, 'complete');
      assert.ok(result.tools.some((x) => x.name === tool), `${tool} in ${listed.body}`);
    }

    // Progress goes to the token in the same _meta, and makes the reply an event stream.
    const made = await rawPost(s.studio, { jsonrpc: '2.0', id: 3, method: 'tools/call', params: {
      name: 'generate_video_file', arguments: { prompt: 'fox', duration_seconds: 1 }, _meta: envelope({ progressToken: 'p7' }),
    } }, { headers: modernHeaders('tools/call', 'generate_video_file') });
    assert.equal(made.headers.get('content-type'), 'text/event-stream');
    const messages = eventMessages(made.body);
    assert.ok(messages.some((m) => m.method === 'notifications/progress' && m.params.progressToken === 'p7'), made.body);
    assert.equal(messages.at(-1).id, 3);
    assert.equal(messages.at(-1).result.resultType, 'complete');
    assert.match(messages.at(-1).result.structuredContent.path, /\.mp4$/);

    // Without a token: one JSON body. A tool's refusal is a result, as in the first SDK.
    const refused = await rawPost(s.editor, { jsonrpc: '2.0', id: 4, method: 'tools/call', params: {
      name: 'get_audio_duration', arguments: { audioPath: '/no/such.wav' }, _meta: envelope(),
    } }, { headers: modernHeaders('tools/call', 'get_audio_duration') });
    assert.equal(refused.headers.get('content-type'), 'application/json');
    const [answer] = messagesOf(refused);
    assert.equal(answer.result.isError, true);
    assert.equal(textOf(answer.result), 'no such audio file: /no/such.wav');
  });
}

test('SDK v2: how a 2026-07-28 request that lacks a part is refused (HTTP 400, the error code)', async (t) => {
  const s = await startStandin(['--quiet', '--sdk2', 'reject']);
  t.after(() => s.stop());
  const call = (meta) => ({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'check_ffmpeg', arguments: {}, ...(meta ? { _meta: meta } : {}) } });
  const headers = modernHeaders('tools/call', 'check_ffmpeg');
  const without = (name) => Object.fromEntries(Object.entries(headers).filter(([key]) => key !== name));
  const cases = [
    ['no MCP-Protocol-Version', call(envelope()), without('MCP-Protocol-Version'), -32020],
    ['no Mcp-Method', call(envelope()), without('Mcp-Method'), -32020],
    ['no Mcp-Name on tools/call', call(envelope()), without('Mcp-Name'), -32020],
    ['Mcp-Name not the tool', call(envelope()), { ...headers, 'Mcp-Name': 'other' }, -32020],
    ['no _meta', call(), headers, -32602],
    ['no clientCapabilities', call({ 'io.modelcontextprotocol/protocolVersion': MODERN }), headers, -32602],
    ['a revision it does not speak', call({ ...envelope(), 'io.modelcontextprotocol/protocolVersion': '2025-11-25' }),
      { ...headers, 'MCP-Protocol-Version': '2025-11-25' }, -32022],
  ];
  for (const [what, message, sent, code] of cases) {
    const reply = await rawPost(s.editor, message, { headers: sent });
    assert.equal(reply.status, 400, what);
    const { error, id } = JSON.parse(reply.body);
    assert.equal(error.code, code, `${what}: ${reply.body}`);
    assert.equal(id, 5, what);
    if (code === -32022) assert.deepEqual(error.data.supported, [MODERN], what);
  }
  const lean = await rawPost(s.editor, { jsonrpc: '2.0', id: 6, method: 'tools/list', params: { _meta: { 'io.modelcontextprotocol/protocolVersion': MODERN, 'io.modelcontextprotocol/clientCapabilities': {} } } },
    { headers: modernHeaders('tools/list') });
  assert.equal(lean.status, 200, 'clientInfo may be left out, and tools/list takes no Mcp-Name');
});
