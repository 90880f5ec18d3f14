// The web link under load: from an allowed page in the real browser 16 clients stay connected, and 16
// local programs connect and disconnect in a loop (32, the most the link takes) while the virtual card is inserted, read
// and removed again and again. Every read must still write its log line, every client that stays must
// get every card exactly once, and the program's resident memory must not grow.
//   node --experimental-websocket load_test.mjs BUILD_FOLDER [CYCLES] [--no-memory-check]   (inside pcsc-ns)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Stack, runTest, waitFor } from './harness.mjs';

const cycles = Number(process.argv[3] ?? 12);
const memoryCheck = !process.argv.includes('--no-memory-check');
const stable = 16;
const churning = 16;
// Growth allowed from the first sample after warming up to the last: far below what a leak per
// connection (thousands of them) or per read would add.
const allowedGrowthKiB = 1536;

// Runs in the page: the clients that stay, and what each of them received.
function startStableClients(port, count) {
  const url = `ws://127.0.0.1:${port}/`;
  window.__load = { stable: [] };
  for (let i = 0; i < count; ++i) {
    const record = { hello: false, cards: [], removed: 0, closed: false };
    window.__load.stable.push(record);
    const socket = new WebSocket(url);
    socket.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.type === 'hello') record.hello = true;
      if (m.type === 'card') record.cards.push(m.data.cid);
      if (m.type === 'card-removed') record.removed += 1;
    };
    socket.onclose = () => { record.closed = true; };
  }
}

// The clients that come and go, from here (a browser spaces out its connections to one address, so it
// cannot churn fast): local programs with the token. Each stays a random while, up to 300 ms, far less
// than one read cycle, so it may see at most one card.
function startChurning(port, token, count) {
  const state = { connections: 0, cards: 0, twice: 0, closes: {}, running: true };
  const churn = () => {
    if (!state.running) return;
    const socket = new WebSocket(`ws://127.0.0.1:${port}/`);
    let cards = 0;
    socket.onopen = () => socket.send(JSON.stringify({ type: 'auth', token }));
    socket.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.type === 'card') {
        state.cards += 1;
        cards += 1;
        if (cards > 1) state.twice += 1;
      }
      if (m.type === 'hello') {
        state.connections += 1;
        setTimeout(() => socket.close(), Math.random() * 300);
      }
    };
    socket.onclose = (e) => {
      state.closes[e.code] = (state.closes[e.code] ?? 0) + 1;
      setTimeout(churn, 0);
    };
  };
  for (let i = 0; i < count; ++i) churn();
  return state;
}

const stack = new Stack({ build: process.argv[2], photo: false });
let page = null;
let churn = null;
await runTest(stack, async () => {
  await stack.start();
  page = await stack.openPage(stack.allowedPort, 'empty.html');
  await page.evaluate(startStableClients, stack.linkPort, stable);
  const load = () => page.evaluate(() => window.__load);
  await waitFor(async () => (await load()).stable.every((c) => c.hello), 10000, 'the clients that stay');
  const token = fs.readFileSync(path.join(stack.app, 'velunar-api.token'), 'utf8').trim();
  churn = startChurning(stack.linkPort, token, churning);
  await waitFor(() => churn.connections > 50, 20000, 'the churning clients to get going');

  const samples = [];
  for (let cycle = 1; cycle <= cycles; ++cycle) {
    stack.insertCard();
    await waitFor(() => stack.logLines() === cycle, 20000, `log line ${cycle}`);
    await waitFor(async () => (await load()).stable.every((c) => c.cards.length === cycle), 10000,
      `card ${cycle} at every client that stays`);
    await stack.removeCard();
    await waitFor(async () => (await load()).stable.every((c) => c.removed === cycle), 10000,
      `removal ${cycle} at every client that stays`);
    samples.push(stack.programResidentKiB());
  }
  const final = await load();
  churn.running = false;

  assert.equal(stack.logLines(), cycles, 'one log line per read');
  for (const client of final.stable) {
    assert.equal(client.closed, false);
    assert.deepEqual(client.cards, Array(cycles).fill('1103700123458'), 'every card exactly once');
  }
  assert.equal(churn.twice, 0, 'a client that came and went got one card twice');
  console.log(`closes seen by the churning clients, by code: ${JSON.stringify(churn.closes)}`);
  const growth = samples[samples.length - 1] - samples[1];
  console.log(`load: ${cycles} reads, ${churn.connections} connections opened and closed meanwhile, ` +
              `${churn.cards} cards reached churning clients; resident ${samples[1]} KiB after the second ` +
              `read, ${samples[samples.length - 1]} KiB after the last (${growth >= 0 ? "+" : ""}${growth} KiB; after each read: ${samples.join(" ")})`);
  if (memoryCheck)
    assert.ok(growth <= allowedGrowthKiB, `resident memory grew by ${growth} KiB: ${samples.join(' ')}`);
}, async () => {
  if (page) console.error(JSON.stringify(await page.evaluate(() => window.__load)).slice(0, 2000));
  if (churn) console.error(JSON.stringify(churn));
});
