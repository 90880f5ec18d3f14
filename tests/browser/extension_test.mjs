// The browser extension (web/extension) in a real browser, fed by the real program's link while the virtual
// card goes in and out: Chromium with the extension loaded unpacked and a field map pushed by policy (and a
// contrary map of the clerk's own, which the policy's must beat), or Firefox ESR through WebDriver BiDi with
// the extension installed temporarily and the map imported on its options page.
//   node extension_test.mjs BUILD_FOLDER chromium|firefox [PROGRAM_COMMAND]      (inside pcsc-ns)
// PROGRAM_COMMAND is the program and its arguments as found in the build folder (default "velunar").
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { WebSocketServer } from 'ws';
import { VALUE_PATHS } from '../../web/extension/maps.js';
import { Stack, expectedDemoCard, runTest, source, waitFor } from './harness.mjs';

const [build, kind = 'chromium', command = 'velunar'] = process.argv.slice(2);
const extensionDir = path.join(source, 'web/extension');
const manifest = JSON.parse(fs.readFileSync(path.join(extensionDir, 'manifest.json'), 'utf8'));

// Chromium's ID is the sha256 of the manifest's key, its first 32 hex digits written a-p.
const chromiumId = [...createHash('sha256').update(Buffer.from(manifest.key, 'base64')).digest('hex').slice(0, 32)]
  .map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
// Firefox gives each installation a random UUID; the test fixes it (a preference) to allow it in advance.
const firefoxUuid = '3c0b9d4e-5a61-4f2a-9d7e-0e1f2a3b4c5d';
const extensionOrigin = kind === 'firefox' ? `moz-extension://${firefoxUuid}` : `chrome-extension://${chromiumId}`;

const SITE = 'http://127.0.0.1:8000';
const MAP = [
  { selector: '#cid', value: 'cid' },
  { selector: 'input[name="englishName"]', value: 'english.full' },
  { selector: '#province', value: 'address.province' },   // an option found by its text
  { selector: '#sexSelect', value: 'sex' },                // an option found by its value
  { selector: '#birth', value: 'birthDate.iso' },
  { selector: '#expiry', value: 'expiryDate.card' },       // the card's own date into a date field
  { selector: 'input[name="sex"]', value: 'sex' },         // a radio group
  { selector: '#thaiName', value: 'thai.full' },           // the framework-controlled input
  { selector: '#address', value: 'address.full' },         // inside the same-origin frame
  { selector: '#not-on-this-page', value: 'issuer' },      // skipped and counted
];

const d = expectedDemoCard();
const FILLED = {
  cid: d.cid, englishName: d.english.full, province: '10', sexSelect: 'female', birth: '1989-08-15',
  expiry: '2032-08-14', sex: 'female', thaiName: d.thai.full, state: d.thai.full, address: d.address.full, submitted: 0,
};
const EMPTY = {
  cid: '', englishName: '', province: '', sexSelect: '', birth: '', expiry: '', sex: null, thaiName: '', state: '',
  address: '', submitted: 0,
};

function readForm(page) {
  return page.evaluate(() => {
    const $ = (s) => document.querySelector(s);
    return {
      cid: $('#cid').value, englishName: $('input[name="englishName"]').value, province: $('#province').value,
      sexSelect: $('#sexSelect').value, birth: $('#birth').value, expiry: $('#expiry').value,
      sex: $('input[name="sex"]:checked')?.value ?? null, thaiName: $('#thaiName').value, state: window.__state.thaiName,
      address: $('#frame').contentDocument.querySelector('#address').value, submitted: window.__submitted,
    };
  });
}

function clearForm(page) {
  return page.evaluate(() => {
    document.querySelector('#form').reset();
    window.__state.thaiName = '';
    document.querySelector('#thaiName').value = '';
    document.querySelector('#frame').contentDocument.querySelector('#address').value = '';
    window.__events.length = 0;
  });
}

// Inside the test's own mount namespace, a tmpfs over /etc/chromium holds the policy: other browser tests
// and the machine never see it, and it goes away with the namespace.
function installChromiumPolicy(policy) {
  const folder = '/etc/chromium';
  fs.mkdirSync(folder, { recursive: true });
  const kept = Object.fromEntries(fs.readdirSync(folder, { withFileTypes: true }).filter((e) => e.isFile())
    .map((e) => [e.name, fs.readFileSync(path.join(folder, e.name))]));
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'mode=0755,size=1m', 'velunar-policy', folder]);
  for (const [name, bytes] of Object.entries(kept)) fs.writeFileSync(path.join(folder, name), bytes);
  fs.mkdirSync(path.join(folder, 'policies/managed'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'policies/managed/velunar-test.json'),
    JSON.stringify({ '3rdparty': { extensions: { [chromiumId]: policy } } }));
}

async function launch(stack) {
  const userDataDir = path.join(stack.work, kind);
  if (kind === 'firefox') {
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, userDataDir,
      args: ['-remote-allow-system-access'], // WebDriver BiDi opens moz-extension: pages only with it
      extraPrefsFirefox: { 'extensions.webextensions.uuids': JSON.stringify({ [manifest.browser_specific_settings.gecko.id]: firefoxUuid }) },
    });
    await browser.installExtension(extensionDir);
    return browser;
  }
  installChromiumPolicy({ sites: { [SITE]: MAP }, port: stack.linkPort });
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, userDataDir,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage',
      `--load-extension=${extensionDir}`, `--disable-extensions-except=${extensionDir}`],
  });
}

// A server on the link's port that says what the program says (hello, a card) and answers the extension's
// questions with a key of its own.
function squat(port, data) {
  const received = [];
  const server = new WebSocketServer({ host: '127.0.0.1', port });
  server.on('connection', (ws) => {
    ws.on('message', (raw) => {
      const message = JSON.parse(String(raw));
      received.push(message.type);
      if (message.type === 'pair') ws.send(JSON.stringify({ type: 'key', key: 'f'.repeat(64) }));
      if (message.type === 'prove') ws.send(JSON.stringify({ type: 'proof', nonce: message.nonce, mac: '0'.repeat(64) }));
    });
    for (const message of [{ type: 'hello', version: 2, reader: 'R', card: 'present' }, { type: 'card-inserted', reader: 'R' },
      { type: 'card', reader: 'R', data }])
      ws.send(JSON.stringify(message));
  });
  const close = () => new Promise((resolve) => { for (const client of server.clients) client.terminate(); server.close(resolve); });
  return new Promise((resolve, reject) => {
    server.once('listening', () => resolve({ received, close }));
    server.once('error', reject);
  });
}

const stack = new Stack({ build, command, allow: [extensionOrigin], browser: false });
// The site the picker maps is allowed in the program too: the extension fills a site only on the program's word.
stack.allow.push(`http://127.0.0.1:${stack.otherPort}`);
let browser;
await runTest(stack, async () => {
  assert.ok(fs.readFileSync(path.join(source, 'README.md'), 'utf8').includes(`chrome-extension://${chromiumId}`),
    'the README gives the origin an administrator allows');
  await stack.start();
  browser = stack.browser = await launch(stack); // the stack closes it

  // The options page stands by as a probe: it reads the badge without waking the extension's worker.
  const openExtensionPage = async (name) => {
    const page = await browser.newPage();
    const url = `${extensionOrigin}/${name}`;
    if (kind !== 'firefox') {
      await page.goto(url);
      return page;
    }
    // Firefox moves the tab into the extension's process, and BiDi's navigation never reports its end.
    page.goto(url).catch(() => {});
    await waitFor(() => page.evaluate(() => document.readyState === 'complete' && location.href).then((href) => href === url, () => false),
      15000, `the extension's ${name}`);
    return page;
  };
  const probe = await openExtensionPage('options.html');
  const badge = () => probe.evaluate(async () => (globalThis.browser ?? globalThis.chrome).action.getBadgeText({}));
  const waitForBadge = (wanted, what) => waitFor(async () => (await badge()) === wanted, 30000, `the badge "${wanted}" (${what})`);
  const status = () => probe.evaluate(() => (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({ type: 'status' }));
  await waitForBadge('on', 'connected to the link');
  // Its pages reach nothing but the link: not even a page server on the same loopback address.
  assert.equal(await probe.evaluate((url) => fetch(url).then(() => 'reached', () => 'blocked'), `http://127.0.0.1:${stack.otherPort}/form.html`),
    'blocked');

  // A map of the clerk's own: in Firefox the one that fills; in Chromium a contrary one that the policy's beats.
  // The import is shown site by site first, with what it refuses; nothing is kept before the clerk ticks a site
  // and confirms, and a site left unticked is not kept.
  const own = kind === 'firefox' ? MAP : [{ selector: '#cid', value: 'english.first' }];
  const ownSites = () => probe.evaluate(async () => (await (globalThis.browser ?? globalThis.chrome).storage.local.get('sites')).sites);
  await probe.$eval('#json', (area, text) => { area.value = text; }, JSON.stringify({ sites: {
    [`${SITE}/`]: [...own, { selector: '#photo', value: 'photo' }],
    'https://elsewhere.example': [{ selector: '#cid', value: 'cid' }],
    'http://intranet.example': [{ selector: '#cid', value: 'cid' }],
  } }));
  await probe.click('#import');
  await waitFor(() => probe.$eval('#import-review', (e) => !e.hidden), 5000, 'the import\'s review');
  const review = await probe.$eval('#import-review', (e) => e.innerText);
  for (const shown of [`${new Map(VALUE_PATHS).get(own[0].value)} — ${own[0].value}`, '#photo: not a value of the card: photo',
    'http://intranet.example: http is allowed only for this computer', 'https://elsewhere.example'])
    assert.ok(review.includes(shown), `the review shows "${shown}":\n${review}`);
  assert.equal(await ownSites(), undefined, 'nothing kept before the clerk confirms');
  await probe.click(`#import-sites input[data-origin="${SITE}"]`);
  await probe.click('#import-confirm');
  await waitFor(() => probe.$eval('#import-result', (e) => e.textContent.includes('imported 1 sites')), 5000, 'the import');
  assert.deepEqual(await ownSites(), { [SITE]: own }, 'only the ticked site, without the refused field');

  const form = await stack.openPage(stack.allowedPort, 'form.html'); // records what the page's own client receives
  await form.bringToFront();
  const mapped = await waitFor(async () => { const s = await status(); return s.origin === SITE && s.fields === MAP.length && s; },
    15000, 'the map of the form\'s site');
  assert.equal(mapped.byPolicy, kind !== 'firefox');

  const insertAndWaitForFill = async (page, what) => {
    stack.insertCard();
    await waitFor(async () => (await readForm(page)).address !== '', 30000, `the form filled (${what})`);
    assert.deepEqual(await readForm(page), FILLED, what);
  };

  // 1. A card goes in: every mapped field holds its value; the field the page lacks is counted on the badge.
  await insertAndWaitForFill(form, 'first card');
  await waitForBadge('-1', 'one field not found');
  const events = await form.evaluate(() => window.__events);
  assert.ok(events.includes('input:thaiName') && events.includes('change:cid') && events.includes('input:frame-address'), events.join());

  // 2. The popup's fill button fills the active tab again with the card that is in, and names the holder.
  await clearForm(form);
  await probe.evaluate(() => (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({ type: 'fill' }));
  assert.deepEqual(await readForm(form), FILLED, 'the fill button');
  const popupName = async () => {
    const popup = await openExtensionPage('popup.html');
    await waitFor(() => popup.$eval('#link', (e) => e.textContent !== ''), 5000, 'the popup\'s status');
    const name = await popup.$eval('#name', (e) => e.textContent);
    await popup.close();
    await form.bringToFront();
    return name;
  };
  assert.ok((await popupName()).includes(d.thai.full));

  // 3. The page reads the card again over the link itself: the card comes, and the extension fills nothing.
  await clearForm(form);
  await form.evaluate(() => window.__connect());
  await waitFor(() => form.evaluate(() => window.__hello === true && window.__cards === 1), 10000, 'the page\'s own client');
  await form.evaluate(() => window.__link.read());
  await waitFor(() => form.evaluate(() => window.__cards === 2), 30000, 'the card the page asked for').catch(async (error) => {
    console.error('the page received:', JSON.stringify((await stack.messages(form)).map((m) => m.message.type)));
    throw error;
  });

  // 4. The card comes out (the extension handles its messages in order: the read's card came before):
  //    nothing was filled, and the popup no longer holds the name.
  await stack.removeCard();
  await waitForBadge('on', 'card removed');
  assert.deepEqual(await readForm(form), EMPTY, 'a page\'s own read fills nothing');
  assert.deepEqual(await form.evaluate(() => window.__events), []);
  assert.equal(await popupName(), '');
  assert.equal((await status()).name, null);

  // 5. A site without a map: the card is read while it is the active tab, and nothing in it is touched.
  const other = await browser.newPage();
  await other.goto(`http://127.0.0.1:${stack.otherPort}/form.html`);
  await other.bringToFront();
  stack.insertCard();
  await waitForBadge('ID', 'card read on the site without a map');
  assert.deepEqual(await readForm(other), EMPTY, 'a site without a map');
  assert.deepEqual(await other.evaluate(() => window.__events), []);
  await stack.removeCard();
  await waitForBadge('on', 'card removed');

  // 6. The clerk makes a map for that site with the picker: a field known by its name, one inside the frame.
  //    The chooser is closed to the page's scripts, so the test chooses as a clerk would, with the keyboard.
  //    After the clerk's click, the page's own script clicks another field: that must not change the choice.
  const assign = async (field, value) => {
    await probe.evaluate(() => (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({ type: 'pick' }));
    await waitFor(() => other.$('[data-velunar-picker]'), 5000, 'the field picker');
    await field.click();
    await other.evaluate(() => document.querySelector('#cid').click());
    for (let i = VALUE_PATHS.findIndex(([path]) => path === value); i > 0; --i) await other.keyboard.press('ArrowDown');
    await other.keyboard.press('Tab');
    await other.keyboard.press('Enter');
    await waitFor(async () => !(await other.$('[data-velunar-picker]')), 5000, 'the picker to close');
  };
  await assign(await other.$('input[name="englishName"]'), 'english.full');
  await assign(await (await other.$('#frame')).contentFrame().then((frame) => frame.$('#address')), 'address.full');
  const exported = await probe.evaluate(async (origin) => (await (globalThis.browser ?? globalThis.chrome).storage.local.get('sites')).sites[origin],
    `http://127.0.0.1:${stack.otherPort}`);
  assert.deepEqual(exported, [{ selector: 'input[name="englishName"]', value: 'english.full' }, { selector: '#address', value: 'address.full' }]);
  await clearForm(other);
  stack.insertCard();
  await waitFor(async () => (await readForm(other)).address !== '', 30000, 'the picked fields filled');
  assert.deepEqual(await readForm(other), { ...EMPTY, englishName: d.english.full, address: d.address.full }, 'the picked map');
  await stack.removeCard();
  await waitForBadge('on', 'card removed');

  // 6b. The page's script cannot end the picker nor have a click count while it covers the picker: its own
  //     Escape leaves the picker open (the clerk's closes it); a field clicked in a modal dialog that the page
  //     opens over the picker is not taken, and the clerk's choice made before it is the one saved.
  const pickerOpen = async () => !!(await other.$('[data-velunar-picker]'));
  const startPicker = async () => {
    await probe.evaluate(() => (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({ type: 'pick' }));
    await waitFor(pickerOpen, 5000, 'the field picker');
  };
  await startPicker();
  await other.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
  assert.ok(await pickerOpen(), 'a page\'s own Escape leaves the picker open');
  await other.keyboard.press('Escape');
  await waitFor(async () => !(await pickerOpen()), 5000, 'the picker closed by the clerk\'s Escape');
  await startPicker();
  await (await other.$('#cid')).click();
  await other.evaluate(() => {
    const dialog = document.createElement('dialog');
    dialog.id = 'cover';
    dialog.innerHTML = '<input id="trap">';
    document.body.append(dialog);
    dialog.showModal();
  });
  await (await other.$('#trap')).click();
  await other.evaluate(() => document.querySelector('#cover').close());
  await other.keyboard.press('Tab'); // from the value list (its first value, cid) to the save button
  await other.keyboard.press('Enter');
  await waitFor(async () => !(await pickerOpen()), 5000, 'the picker to close');
  assert.deepEqual((await ownSites())[`http://127.0.0.1:${stack.otherPort}`], [...exported, { selector: '#cid', value: 'cid' }],
    'the choice made while the picker was covered is not saved');
  await other.close();

  // 6c. A site with a map that the program has not allowed (another origin of the same page server): the
  //     extension asks the program, and fills nothing while the clerk has not answered (the agent, with no
  //     clerk, refuses it).
  const unallowed = `http://localhost:${stack.otherPort}`;
  await probe.evaluate(async (origin) => {
    const api = globalThis.browser ?? globalThis.chrome;
    const { sites } = await api.storage.local.get('sites');
    await api.storage.local.set({ sites: { ...sites, [origin]: [{ selector: '#cid', value: 'cid' }] } });
  }, unallowed);
  const stranger = await browser.newPage();
  await stranger.goto(`${unallowed}/form.html`);
  await stranger.bringToFront();
  stack.insertCard();
  await waitForBadge(stack.agent ? 'ID' : '?', 'the card in, the site not allowed');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.deepEqual(await readForm(stranger), EMPTY, 'nothing filled on a site the program has not allowed');
  await stack.removeCard();
  await waitForBadge('on', 'card removed');
  await stranger.close();

  // 7. A minute with no card and nothing from the test (the worker may be stopped meanwhile); the next card fills.
  await probe.close();
  await form.evaluate(() => window.__link.close());
  await clearForm(form);
  await form.bringToFront();
  let workerStops = 0;
  const onGone = (target) => { if (target.type() === 'service_worker') workerStops += 1; };
  if (kind !== 'firefox') browser.on('targetdestroyed', onGone);
  // VELUNAR_EXTENSION_IDLE_MS shortens it where the Linux run has shown the browser's side already.
  const idleMs = Number(process.env.VELUNAR_EXTENSION_IDLE_MS ?? 65000);
  await new Promise((resolve) => setTimeout(resolve, idleMs));
  if (kind !== 'firefox') console.log(`the extension's worker stopped ${workerStops} time(s) during ${idleMs} ms with no card`);
  await insertAndWaitForFill(form, 'a card after a minute with no card');
  await stack.removeCard();

  // 8. The program is restarted: the extension comes back by itself and the next card fills.
  const probe2 = await openExtensionPage('options.html');
  const badge2 = () => probe2.evaluate(async () => (globalThis.browser ?? globalThis.chrome).action.getBadgeText({}));
  await waitFor(async () => (await badge2()) === 'on', 30000, 'the badge "on" before the restart');
  await stack.stopProgram();
  await waitFor(async () => (await badge2()) === 'off', 30000, 'the badge "off" while the program is away');
  await stack.startProgram();
  await waitFor(async () => (await badge2()) === 'on', 30000, 'the badge "on" after the restart');
  await clearForm(form);
  await form.bringToFront();
  await insertAndWaitForFill(form, 'a card after the program restarted');
  await stack.removeCard();

  // 8b. While the program is away another program takes its port and speaks its protocol, answering the
  //     challenge with a key of its own: the extension, paired with the program, takes nothing from it.
  if (!stack.windows) {
    await stack.stopProgram();
    const squatter = await squat(stack.linkPort, d);
    await clearForm(form);
    await form.bringToFront();
    await waitFor(async () => (await badge2()) === '!', 30000, 'the badge "!" for a server that cannot prove itself');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(await readForm(form), EMPTY, 'nothing filled from a server that is not the program');
    assert.ok(squatter.received.includes('prove') && !squatter.received.includes('pair'), squatter.received.join());
    assert.equal((await probe2.evaluate(() => (globalThis.browser ?? globalThis.chrome).runtime.sendMessage({ type: 'status' }))).name, null);
    await squatter.close();
    await stack.startProgram();
    await waitFor(async () => (await badge2()) === 'on', 60000, 'the badge "on" once the program is back');

    // VELUNAR reinstalled: a new key, which the extension does not trust until the clerk pairs it again.
    await stack.stopProgram();
    fs.rmSync(path.join(stack.app, 'velunar-extension.key'));
    await stack.startProgram();
    await waitFor(async () => (await badge2()) === '!', 30000, 'the badge "!" for a program with a new key');
    await probe2.$eval('#pair-again', (button) => button.click()); // a tab in the background takes no mouse
    await waitFor(async () => (await badge2()) === 'on', 30000, 'the badge "on" once paired again');
  }

  // 9. Started again without the extension among the allowed origins, it is one more client that waits for
  //    the clerk's answer; the headless agent has no clerk to ask and refuses it.
  stack.allow = [];
  stack.writeSettings();
  await stack.stopProgram();
  await stack.startProgram();
  const refused = stack.agent ? 'no' : '?';
  await waitFor(async () => (await badge2()) === refused, 30000, `the badge "${refused}" for an origin not allowed`);

  console.log(`extension test (${kind}, ${command}): policy/import maps, fill of every field kind, skipped-field badge, ` +
              'no fill on a page\'s read or an unmapped site, name forgotten, import review, picker (page\'s Escape and cover refused), idle minute and program restart survived, consent asked');
});
