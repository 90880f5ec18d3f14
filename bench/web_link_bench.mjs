// Latency of the web link as a web page sees it: from the virtual card going in (its process started)
// to the "card" message in Debian's chromium, beside the same insertion to the data-log line written, and
// to the "photo" message. The real program, photo reading and auto-save on, Automatic mode, default waits.
// With --agent the program runs as `velunar --agent` (no display) instead of the window.
//   node bench/web_link_bench.mjs BUILD_FOLDER [READS (10)] [--agent]      (inside tests/fixtures/pcsc-ns)
// Figures only.
import { Stack, waitFor } from '../tests/browser/harness.mjs';

const agent = process.argv.includes('--agent');
const reads = Number(process.argv.slice(3).find((a) => !a.startsWith('--')) ?? 10);
const who = agent ? 'agent' : 'window';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const stack = new Stack({ build: process.argv[2], command: agent ? 'velunar --agent' : 'velunar' });
try {
  await stack.start();
  const page = await stack.openPage(stack.allowedPort);
  await stack.waitForMessage(page, 'hello');
  const rows = [];
  for (let read = 1; read <= reads; ++read) {
    const inserted = stack.insertCard();
    let logged = 0;
    await waitFor(() => {
      if (!logged && stack.logLines() === read) logged = Date.now();
      return logged;
    }, 20000, 'the log line');
    const card = await stack.waitForMessage(page, 'card', read);
    const photo = await stack.waitForMessage(page, 'photo', read);
    rows.push({ card: card.at - inserted, log: logged - inserted, photo: photo.at - inserted });
    await stack.removeCard();
    await stack.waitForMessage(page, 'card-removed', read);
  }
  for (const [i, row] of rows.entries())
    console.log(`read ${i + 1}: card message ${row.card} ms, log line ${row.log} ms, photo message ${row.photo} ms`);
  console.log(`${who}: insertion -> card message in the browser, median of ${reads}: ${median(rows.map((r) => r.card))} ms`);
  console.log(`insertion -> data-log line written,      median of ${reads}: ${median(rows.map((r) => r.log))} ms`);
  console.log(`insertion -> photo message in the browser, median of ${reads}: ${median(rows.map((r) => r.photo))} ms`);
  console.log(`card message minus log line, median: ${median(rows.map((r) => r.card - r.log))} ms ` +
              '(the log line is polled every 5 ms)');
} finally {
  await stack.stop();
}
