// The link's client module, shared by web pages and the extension's worker, against a small server on a loopback
// port that says what the program would. Needs node's WebSocket (node --experimental-websocket on node 20).
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mock, test } from 'node:test';
import { WebSocketServer } from 'ws';
import { VelunarClient } from '../../../web/extension/velunar-client.js';

const PAGE_EVENTS = ['open', 'hello', 'consent', 'inserted', 'card', 'photo', 'removed', 'error', 'denied', 'close'];

let server;
let serverSockets;   // the server's side of each connection, in the order they came
let received;        // what the server received, parsed
let sockets;         // every WebSocket the client made

// A new server for each case (`t` a test or a subtest), gone with it.
async function serve(t) {
  serverSockets = [];
  received = [];
  server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  server.on('connection', (ws) => {
    serverSockets.push(ws);
    ws.on('message', (raw) => received.push(JSON.parse(String(raw))));
  });
  await once(server, 'listening');
  // Counted, so that a reconnection shows at once, without waiting for the server to see it.
  sockets = [];
  const Native = globalThis.WebSocket;
  globalThis.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      sockets.push(this);
    }
  };
  const own = server;
  t.after(async () => {
    mock.timers.reset();
    globalThis.WebSocket = Native;
    for (const ws of own.clients) ws.terminate();
    await new Promise((resolve) => own.close(resolve));
  });
}

// Closed with the case `t`, whatever happened: a client left reconnecting would disturb the next case.
function newClient(t, options = {}) {
  const client = new VelunarClient({ port: server.address().port, reconnectMs: 2000, ...options });
  t.after(() => client.close());
  return client;
}

// Every event the client dispatches, page events and message events alike, in order.
function record(client) {
  const events = [];
  for (const name of [...PAGE_EVENTS, 'message']) client.addEventListener(name, (e) => events.push([name, e.detail]));
  return events;
}

function nextEvent(client, name) {
  return new Promise((resolve) => client.addEventListener(name, (e) => resolve(e.detail), { once: true }));
}

async function connected(client) {
  const opened = nextEvent(client, 'open');
  client.connect();
  await opened;
  while (serverSockets.length < sockets.length) await once(server, 'connection');
  return serverSockets.at(-1);
}

async function until(condition) {
  while (!condition()) await new Promise((resolve) => setImmediate(resolve));
}

test('each message of the link becomes its page event, and every message a message event', async (t) => {
  await serve(t);
  const client = newClient(t);
  const events = record(client);
  const ws = await connected(client);
  const cases = [
    [{ type: 'hello', version: 2, reader: null, card: 'absent' }, 'hello'],
    [{ type: 'consent-pending' }, 'consent'],
    [{ type: 'card-inserted', reader: 'R' }, 'inserted'],
    [{ type: 'card', reader: 'R', data: { cid: '1103700123458' } }, 'card'],
    [{ type: 'photo', reader: 'R', cid: '1103700123458', jpeg: '/9j/AA==' }, 'photo'],
    [{ type: 'card-removed', reader: 'R' }, 'removed'],
    [{ type: 'error', message: 'the card was taken out' }, 'error'],
    [{ type: 'site', origin: 'https://a.example', state: 'allowed' }, null],  // for the extension only
    [{ type: 'later-kind' }, null],
  ];
  // Not a message: nothing at all, and the next one still comes.
  for (const text of ['not json', 'null', '5', '"hello"']) ws.send(text);
  for (const [message] of cases) ws.send(JSON.stringify(message));
  await until(() => events.filter(([name]) => name === 'message').length === cases.length);

  const expected = [['open', {}]];
  for (const [message, name] of cases) {
    expected.push(['message', message]);
    if (name) expected.push([name, name === 'photo' ? { ...message, dataUrl: 'data:image/jpeg;base64,/9j/AA==' } : message]);
  }
  assert.deepEqual(events, expected);
});

test('after a close the client reconnects, but not after a refusal (4003) nor its own close()', async (t) => {
  const cases = [
    { name: 'the program closes the link', end: (ws) => ws.close(1001, 'stopping'), close: { code: 1001, reason: 'stopping' },
      reconnects: true },
    { name: 'the program goes away abruptly', end: (ws) => ws.terminate(), close: { code: 1006, reason: '' }, reconnects: true },
    { name: 'the clerk refuses the site', end: (ws) => ws.close(4003, 'refused'), close: { code: 4003, reason: 'refused' },
      reconnects: false },
    { name: 'the page closes the client', end: (ws, client) => client.close(), close: null, reconnects: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      await serve(t);
      mock.timers.enable({ apis: ['setTimeout'] });
      const client = newClient(t);
      const events = record(client);
      const ws = await connected(client);
      events.length = 0;
      const serverSaw = once(ws, 'close');
      c.end(ws, client);
      if (c.close) await nextEvent(client, 'close');
      await serverSaw;
      // The page hears nothing of its own close().
      const expected = c.close ? [['close', c.close]] : [];
      if (c.close?.code === 4003) expected.push(['denied', c.close]);
      assert.deepEqual(events, expected);
      assert.equal(client.socket, null);

      mock.timers.tick(1999);
      assert.equal(sockets.length, 1, 'not before the reconnect delay');
      mock.timers.tick(60000);
      assert.equal(sockets.length, c.reconnects ? 2 : 1);
      if (c.reconnects) {
        await nextEvent(client, 'open');
        assert.equal(client.connection, 2);
        assert.ok(client.connected);
      }
    });
  }
});

test('messages from a connection the client has replaced are not dispatched', async (t) => {
  await serve(t);
  const client = newClient(t);
  const events = record(client);
  const first = await connected(client);
  const second = await connected(client);
  first.send(JSON.stringify({ type: 'card', reader: 'old', data: {} }));
  second.send(JSON.stringify({ type: 'card-removed', reader: 'new' }));
  await until(() => events.some(([name]) => name === 'removed'));
  assert.deepEqual(events.filter(([name]) => name === 'message').map(([, m]) => m.reader), ['new']);
});

test('request() resolves with its own answer, which no listener sees, or with null', async (t) => {
  await t.test('the answer of the asked type, the others go on as events', async (t) => {
    await serve(t);
    const client = newClient(t);
    const events = record(client);
    const ws = await connected(client);
    const answer = client.request({ type: 'pair' }, 'key');
    await until(() => received.length === 1);
    assert.deepEqual(received, [{ type: 'pair' }]);
    ws.send(JSON.stringify({ type: 'card-inserted', reader: 'R' }));
    ws.send(JSON.stringify({ type: 'key', key: 'ab' }));
    assert.deepEqual(await answer, { type: 'key', key: 'ab' });
    // A second key, asked by nobody, is an ordinary message.
    ws.send(JSON.stringify({ type: 'key', key: 'cd' }));
    await until(() => events.filter(([name]) => name === 'message').length === 2);
    assert.deepEqual(events.filter(([name]) => name === 'message').map(([, m]) => m), [
      { type: 'card-inserted', reader: 'R' }, { type: 'key', key: 'cd' }]);
  });

  await t.test('two questions of one type, answered in the other order, each get the answer they match', async (t) => {
    await serve(t);
    const client = newClient(t);
    const events = record(client);
    const ws = await connected(client);
    const site = (origin) => client.request({ type: 'site', origin }, 'site', { match: (m) => m.origin === origin });
    const a = site('https://a.example');
    const b = site('https://b.example');
    await until(() => received.length === 2);
    ws.send(JSON.stringify({ type: 'site', origin: 'https://c.example', state: 'asked' })); // the clerk's answer to nobody here
    ws.send(JSON.stringify({ type: 'site', origin: 'https://b.example', state: 'denied' }));
    ws.send(JSON.stringify({ type: 'site', origin: 'https://a.example', state: 'allowed' }));
    assert.deepEqual(await Promise.all([a, b]), [{ type: 'site', origin: 'https://a.example', state: 'allowed' },
      { type: 'site', origin: 'https://b.example', state: 'denied' }]);
    assert.deepEqual(events.filter(([name]) => name === 'message').map(([, m]) => m.origin), ['https://c.example']);
  });

  await t.test('no answer in time', async (t) => {
    await serve(t);
    mock.timers.enable({ apis: ['setTimeout'] });
    const client = newClient(t);
    await connected(client);
    let answer = 'pending';
    client.request({ type: 'prove', nonce: '00' }, 'proof', { timeoutMs: 5000 }).then((a) => { answer = a; });
    await until(() => received.length === 1);
    mock.timers.tick(4999);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(answer, 'pending');
    mock.timers.tick(1);
    await until(() => answer !== 'pending');
    assert.equal(answer, null);
  });

  await t.test('the link closes before the answer', async (t) => {
    await serve(t);
    const client = newClient(t);
    const ws = await connected(client);
    let answer = 'pending';
    client.request({ type: 'prove', nonce: '00' }, 'proof', { timeoutMs: 600000 }).then((a) => { answer = a; });
    await until(() => received.length === 1);
    const closed = nextEvent(client, 'close');
    ws.terminate();
    await closed;
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(answer, null, 'at the close, not at the end of the wait');
  });

  await t.test('no link open: nothing is sent', async (t) => {
    await serve(t);
    const client = newClient(t);
    assert.equal(await client.request({ type: 'pair' }, 'key', { timeoutMs: 600000 }), null);
    assert.equal(client.send({ type: 'read' }), false);
    await connected(client);
    client.close();
    assert.equal(await client.request({ type: 'pair' }, 'key', { timeoutMs: 600000 }), null);
    assert.deepEqual(received, []);
  });
});

test('read() asks for the card again on the open link', async (t) => {
  await serve(t);
  const client = newClient(t);
  await connected(client);
  client.read();
  await until(() => received.length === 1);
  assert.deepEqual(received, [{ type: 'read' }]);
});
