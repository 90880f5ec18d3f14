// The extension's one client of VELUNAR's link (ws://127.0.0.1:<port>/, nothing else): follows the card,
// keeps the toolbar badge, and fills the active tab when a card is read because it was inserted.
// Card data lives only in this worker's memory, and only while the card is in the reader.
import { api, cleanSites, linkPort, mapFor, ownSites, saveOwnSites, normalizeOrigin, resolveEntries, VALUE_PATHS } from './maps.js';
import { fillPage, pickField } from './page.js';
import { VelunarClient } from './velunar-client.js';

const RECONNECT_MS = 2000;
const KEEP_AWAKE_MS = 20000;

const PROOF_WAIT_MS = 5000;

// The same client as web pages use: it keeps the socket, parses the messages and reconnects by itself.
const client = new VelunarClient({ reconnectMs: RECONNECT_MS });
let opening = false;            // the port is being looked up for a new connection
let handledClose = 0;           // the last of the client's connections that is over for the queue
let link = 'down';              // down | consent | denied | proving | unproven | up
const cards = new Map();        // reader → D, while that card is in
const inserted = new Set();     // readers whose card went in and has not been read yet
let pendingFill = null;         // { origin, reader } of a fill waiting for the clerk's answer on that site
let lastFill = null;            // { origin, filled, skipped } of the card now in

// Each message and close is handled in the queue with the connection it came from. The answers to our own
// questions bypass the queue (the client hands them to request()): the queue waits for them while the program
// is proved.
client.addEventListener('message', (event) => {
  const connection = client.connection;
  enqueue(() => receive(connection, event.detail));
});
client.addEventListener('close', (event) => {
  const connection = client.connection;
  enqueue(() => closed(connection, event.detail.code));
});

function connect() {
  if (client.socket || opening) return;
  opening = true;
  linkPort().then(({ port }) => {
    opening = false;
    if (client.socket) return;
    client.port = port;
    client.connect();
  }).catch(() => { opening = false; }); // no socket could be made: the next alarm tries again
}

// Ends the connection in use from our side: the client reports no close for it, and its messages still
// waiting in the queue are not taken.
function drop() {
  handledClose = client.connection;
  client.close();
}

// The client reconnects by itself after any close but a refusal (4003); a server that is not the paired
// program was dropped, so that it too is asked again only at the next alarm, not every two seconds.
function closed(connection, code) {
  handledClose = Math.max(handledClose, connection);
  cards.clear();
  inserted.clear();
  pendingFill = null;
  lastFill = null;
  link = code === 4003 ? 'denied' : link === 'unproven' ? 'unproven' : 'down';
  updateBadge();
}

// Messages are handled one after the other, a fill included, so that a card's removal is never
// handled before the fill its reading started.
let queue = Promise.resolve();
function enqueue(task) {
  queue = queue.then(task).catch((error) => console.warn('VELUNAR:', error));
  return queue;
}

async function hmacHex(key, text) {
  const encoder = new TextEncoder();
  const cryptoKey = await crypto.subtle.importKey('raw', encoder.encode(key), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', cryptoKey, encoder.encode(text)));
  return [...mac].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// Whether the server is the program this extension paired with: it must answer a new random challenge with
// the key. The key is asked for once, the first time the program lets this extension in.
async function proveProgram(hello) {
  if (!(hello.version >= 2)) return false;
  let { linkKey } = await api.storage.local.get('linkKey');
  if (!linkKey) {
    const answer = await client.request({ type: 'pair' }, 'key', { timeoutMs: PROOF_WAIT_MS });
    if (!answer || typeof answer.key !== 'string' || !/^[0-9a-f]{64}$/.test(answer.key)) return false;
    linkKey = answer.key;
    await api.storage.local.set({ linkKey });
  }
  const nonce = [...crypto.getRandomValues(new Uint8Array(24))].map((b) => b.toString(16).padStart(2, '0')).join('');
  const proof = await client.request({ type: 'prove', nonce }, 'proof', { timeoutMs: PROOF_WAIT_MS });
  return !!proof && proof.nonce === nonce && proof.mac === await hmacHex(linkKey, `velunar-link:${nonce}`);
}

async function receive(connection, message) {
  if (connection !== client.connection || connection <= handledClose) return;
  // Nothing from a server is taken before it has proved to be the program: messages wait in the queue meanwhile.
  if (link !== 'up' && message.type !== 'hello' && message.type !== 'consent-pending') return;
  switch (message.type) {
  case 'hello':
    link = 'proving';
    updateBadge();
    if (await proveProgram(message)) {
      if (connection === client.connection) link = 'up';
    } else if (connection === client.connection && client.connected) {
      link = 'unproven';
      drop();
    }
    // Otherwise the link closed meanwhile: its close, next in the queue, says what the link is now.
    break;
  case 'consent-pending':
    link = 'consent';
    break;
  case 'card-inserted':
    inserted.add(message.reader);
    break;
  case 'card':
    cards.set(message.reader, message.data);
    lastFill = null;
    // Only a card read because it went in fills: the card sent on connecting, or one read again at a
    // page's request over the link, does not.
    if (inserted.delete(message.reader)) await fillActiveTab(message.data, message.reader);
    break;
  case 'site':
    // The clerk answered for a site the card was to fill: it fills now if allowed and the card is still in.
    if (pendingFill && pendingFill.origin === message.origin) {
      const { reader } = pendingFill;
      pendingFill = null;
      if (message.state === 'allowed' && cards.has(reader)) await fillActiveTab(cards.get(reader));
    }
    break;
  case 'card-removed':
    if (pendingFill && pendingFill.reader === message.reader) pendingFill = null;
    cards.delete(message.reader);
    inserted.delete(message.reader);
    lastFill = null;
    break;
  case 'error':
    inserted.clear(); // a read that failed: no card follows it
    break;
  default:
    return;
  }
  updateBadge();
}

function latestCard() {
  return [...cards.values()].pop() ?? null;
}

async function activeTab() {
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  return tab ?? null;
}

function originOf(tab) {
  return tab && tab.url ? normalizeOrigin(tab.url) : null;
}

// Fills the active tab of the focused window when its site has a map; a page without one is not touched.
// The page's script gets the mapped values only, not the card's data.
// What the program says of filling `origin`: the clerk's consent for sites is kept there alone, for pages and
// for this extension alike ('allowed', 'denied', 'asked', 'refused'; null without an answer).
async function siteState(origin) {
  if (link !== 'up') return null;
  const answer = await client.request({ type: 'site', origin }, 'site', { match: (m) => m.origin === origin, timeoutMs: PROOF_WAIT_MS });
  return answer ? answer.state : null;
}

async function fillActiveTab(data, reader = null) {
  const tab = await activeTab();
  const origin = originOf(tab);
  const map = origin && await mapFor(origin);
  if (!map || map.entries.length === 0) return { result: 'no-map', origin };
  const state = await siteState(origin);
  if (state !== 'allowed') {
    if (state === 'asked' && reader) pendingFill = { origin, reader };
    return { result: 'not-allowed', origin, state };
  }
  const [injection] = await api.scripting.executeScript({
    target: { tabId: tab.id, frameIds: [0] },
    func: fillPage,
    args: [origin, resolveEntries(map.entries, data)],
  });
  const outcome = injection && injection.result;
  if (!outcome || outcome.moved) return { result: 'moved', origin };
  lastFill = { origin, filled: outcome.filled, skipped: outcome.skipped };
  return { result: 'filled', ...lastFill };
}

function updateBadge() {
  let text = '', color = '#777', title;
  const card = latestCard();
  if (link === 'down') { text = 'off'; title = 'VELUNAR is not running (or its web link is off)'; }
  else if (link === 'consent') { text = '?'; color = '#c77c02'; title = 'Waiting for the clerk to allow this extension in VELUNAR'; }
  else if (link === 'denied') { text = 'no'; color = '#c01c28'; title = 'VELUNAR refused this extension (see its web link settings)'; }
  else if (link === 'proving') { text = '…'; title = 'Checking that this is VELUNAR'; }
  else if (link === 'unproven') {
    text = '!'; color = '#c01c28';
    title = 'The program on VELUNAR\'s port could not prove it is the VELUNAR this extension was paired with; nothing is filled (pair again on the options page if VELUNAR was reinstalled)';
  }
  else if (pendingFill) { text = '?'; color = '#c77c02'; title = `Waiting for the clerk to allow ${pendingFill.origin} in VELUNAR`; }
  else if (!card) { text = 'on'; color = '#26a269'; title = 'Connected to VELUNAR; no card'; }
  else if (lastFill && lastFill.skipped.length) {
    text = `-${lastFill.skipped.length}`; color = '#c77c02';
    title = `Card in; ${lastFill.filled} fields filled, ${lastFill.skipped.length} not found on the page`;
  } else { text = 'ID'; color = '#1a5fb4'; title = lastFill ? `Card in; ${lastFill.filled} fields filled` : 'Card in'; }
  api.action.setBadgeText({ text });
  api.action.setBadgeBackgroundColor({ color });
  api.action.setTitle({ title: `VELUNAR: ${title}` });
}

// The popup's and the options page's questions.
api.runtime.onMessage.addListener((message, sender, reply) => {
  // Only this extension's own pages, and the field picker it put into a page, may ask.
  if (sender.id !== api.runtime.id) return false;
  handle(message, sender).then(reply, (error) => reply({ error: String(error) }));
  return true;
});

async function handle(message, sender) {
  switch (message.type) {
  case 'status': {
    const card = latestCard();
    const tab = await activeTab();
    const origin = originOf(tab);
    const map = origin ? await mapFor(origin) : null;
    return {
      link, port: client.port, origin, fields: map ? map.entries.length : 0, byPolicy: !!(map && map.byPolicy),
      mappable: !!origin && !cleanSites({ [origin]: [] }).problems.length,
      name: card ? { thai: card.thai?.full ?? '', english: card.english?.full ?? '' } : null,
      lastFill,
    };
  }
  case 'fill': {
    const card = latestCard();
    if (!card) return { result: 'no-card' };
    const outcome = await enqueue(() => fillActiveTab(card)).then(() => lastFill);
    updateBadge();
    return { result: 'done', lastFill: outcome };
  }
  case 'pick': {
    const tab = await activeTab();
    const origin = originOf(tab);
    // A site whose map could not be kept is not offered the picker either.
    if (!origin || cleanSites({ [origin]: [] }).problems.length) return { result: 'no-site' };
    await api.scripting.executeScript({
      target: { tabId: tab.id, frameIds: [0] },
      func: pickField,
      args: [origin, VALUE_PATHS, {
        click: 'คลิกช่องที่จะกรอก (click the field to fill)',
        choose: 'เลือกข้อมูลสำหรับช่องนี้ (choose the value for this field)',
        ok: 'บันทึก (Save)', cancel: 'ยกเลิก (Cancel)',
        covered: 'หน้าเว็บบังตัวเลือกนี้อยู่ จึงไม่รับการเลือกนี้ (the page covers this chooser: that choice was not taken)',
      }],
    });
    return { result: 'picking', origin };
  }
  case 'assign': {
    // From the picker inside a page: only for that page's own origin.
    const origin = normalizeOrigin(message.origin);
    if (!origin || !sender.tab || originOf(sender.tab) !== origin) return { result: 'refused' };
    // The same checks as an import's: the site's scheme, the selector and the value path.
    const checked = cleanSites({ [origin]: [{ selector: message.selector, value: message.value }] });
    if (checked.problems.length) return { result: 'refused' };
    const [entry] = checked.sites[origin];
    const sites = await ownSites();
    const entries = (sites[origin] ?? []).filter((e) => e.selector !== entry.selector);
    entries.push(entry);
    sites[origin] = entries;
    await saveOwnSites(sites);
    return { result: 'saved' };
  }
  case 'pair-again':
    // VELUNAR reinstalled, or its settings folder replaced: the clerk forgets the old key on purpose.
    await api.storage.local.remove('linkKey');
    if (link === 'unproven') link = 'down';
    return handle({ type: 'reconnect' });
  case 'reconnect':
    drop();
    connect();
    return { result: 'reconnecting' };
  default:
    return { error: 'unknown question' };
  }
}

// A port changed by policy or on the options page takes effect at once, also while the client waits to reconnect.
api.storage.onChanged.addListener((changes, area) => {
  if ((area === 'managed' || (area === 'local' && changes.port)) && !client.stopped) {
    linkPort().then(({ port }) => { if (port !== client.port) handle({ type: 'reconnect' }); });
  }
});

// The browser may stop this worker when it has been idle for 30 s, closing the link with it: an
// extension call every 20 s counts as activity (also while the program is away, so that its return is
// seen within the 2 s retry), and the alarm brings the link back after any stop all the same.
setInterval(() => api.runtime.getPlatformInfo(), KEEP_AWAKE_MS);
api.alarms.create('link', { periodInMinutes: 0.5 });
api.alarms.onAlarm.addListener(() => connect());
api.runtime.onStartup.addListener(() => connect());
api.runtime.onInstalled.addListener(() => connect());

updateBadge();
connect();
