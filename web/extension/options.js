import { api, cleanSites, linkPort, ownSites, saveOwnSites, policyCheck, VALUE_PATHS } from './maps.js';

const $ = (id) => document.getElementById(id);
const caption = new Map(VALUE_PATHS);

function describeValue(path) {
  return caption.has(path) ? `${caption.get(path)} — ${path}` : path;
}

function note(text) {
  const p = document.createElement('p');
  p.className = 'policy';
  p.textContent = text;
  return p;
}

function table(origin, entries, byPolicy, onChange) {
  const box = document.createElement('div');
  const heading = document.createElement('h3');
  heading.textContent = origin + (byPolicy ? ' — กำหนดโดยผู้ดูแลระบบ (set by policy)' : '');
  box.append(heading);
  const t = document.createElement('table');
  t.innerHTML = '<tr><th>ช่อง (selector)</th><th>ข้อมูล (value)</th><th></th></tr>';
  entries.forEach((entry, index) => {
    const row = t.insertRow();
    row.insertCell().textContent = entry.selector;
    row.insertCell().textContent = describeValue(entry.value);
    const cell = row.insertCell();
    if (!byPolicy) {
      const remove = document.createElement('button');
      remove.textContent = 'ลบ (Remove)';
      remove.addEventListener('click', () => onChange(entries.filter((_, i) => i !== index)));
      cell.append(remove);
    }
  });
  box.append(t);
  if (!byPolicy) {
    const removeSite = document.createElement('button');
    removeSite.textContent = 'ลบแผนที่ของเว็บไซต์นี้ (Remove this site)';
    removeSite.addEventListener('click', () => onChange(null));
    box.append(removeSite);
  }
  return box;
}

async function render() {
  const [own, policyChecked, port] = [await ownSites(), await policyCheck(), await linkPort()];
  const policy = policyChecked.sites;
  const maps = $('maps');
  maps.replaceChildren();
  for (const [origin, entries] of Object.entries(policy)) maps.append(table(origin, entries, true));
  if (policyChecked.problems.length)
    maps.append(note(`ไม่ใช้จากนโยบายของผู้ดูแลระบบ (not used from the policy): ${policyChecked.problems.join('; ')}`));
  // A map kept before these checks existed: listed so that the clerk can remove it; it fills only if it passes.
  const ownProblems = cleanSites(own).problems;
  if (ownProblems.length) maps.append(note(`ไม่ใช้ (not used): ${ownProblems.join('; ')}`));
  for (const [origin, entries] of Object.entries(own)) {
    if (policy[origin]) maps.append(note(`${origin}: แผนที่ของท่านไม่ถูกใช้ เพราะผู้ดูแลระบบกำหนดไว้แล้ว (your own map is not used: policy sets one)`));
    maps.append(table(origin, entries, false, async (changed) => {
      const sites = await ownSites();
      if (changed && changed.length) sites[origin] = changed; else delete sites[origin];
      await saveOwnSites(sites);
      render();
    }));
  }
  if (!maps.childElementCount) maps.textContent = 'ยังไม่มีแผนที่ (no maps yet): use "Assign a field" in the toolbar popup, or import one.';
  $('port').value = port.port;
  $('port').disabled = port.byPolicy;
  $('save-port').disabled = port.byPolicy;
  $('port-note').textContent = port.byPolicy ? 'กำหนดโดยผู้ดูแลระบบ (set by policy)' : '';
}

// The clerk's own maps as one file, in the same shape an administrator's policy takes.
// The key of the VELUNAR this extension paired with is forgotten on purpose: the next program to let the
// extension in is paired instead.
$('pair-again').addEventListener('click', async () => {
  await api.runtime.sendMessage({ type: 'pair-again' });
  $('pair-note').textContent = 'จับคู่ใหม่เมื่อเชื่อมต่อครั้งถัดไป (paired again at the next connection)';
});

$('export').addEventListener('click', async () => {
  const text = JSON.stringify({ sites: await ownSites() }, null, 2);
  $('json').value = text;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = 'velunar-maps.json';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
});

// An import is first shown site by site, with what was refused and why; only the sites the clerk ticks are
// kept, each replacing the clerk's map of that site; other sites stay. Nothing is stored before the clerk confirms.
let pending = null;

function closeReview() {
  pending = null;
  $('import-review').hidden = true;
  $('import-sites').replaceChildren();
  $('import-problems').replaceChildren();
}

async function importText(text) {
  closeReview();
  $('import-result').textContent = '';
  let parsed;
  try { parsed = JSON.parse(text); } catch (error) { $('import-result').textContent = `ไม่ใช่ JSON (not JSON): ${error.message}`; return; }
  const { sites, problems } = cleanSites(parsed && parsed.sites);
  const [own, policy] = [await ownSites(), (await policyCheck()).sites];
  for (const [origin, entries] of Object.entries(sites)) {
    const box = document.createElement('div');
    box.className = 'import-site';
    const label = document.createElement('label');
    const tick = document.createElement('input');
    tick.type = 'checkbox';
    tick.dataset.origin = origin;
    label.append(tick, ` ${origin}`);
    const heading = document.createElement('h3');
    heading.append(label);
    box.append(heading);
    if (own[origin]) box.append(note(`แทนแผนที่เดิมของเว็บไซต์นี้ ${own[origin].length} ช่อง (replaces your map of this site, ${own[origin].length} fields)`));
    if (policy[origin]) box.append(note('ผู้ดูแลระบบกำหนดแผนที่ของเว็บไซต์นี้ไว้แล้ว จึงไม่ถูกใช้ (policy sets this site: it would not be used)'));
    const t = document.createElement('table');
    t.innerHTML = '<tr><th>ช่อง (selector)</th><th>ข้อมูล (value)</th></tr>';
    for (const entry of entries) {
      const row = t.insertRow();
      row.insertCell().textContent = entry.selector;
      row.insertCell().textContent = describeValue(entry.value);
    }
    box.append(t);
    $('import-sites').append(box);
  }
  if (!Object.keys(sites).length) $('import-sites').append(note('ไม่มีเว็บไซต์ที่นำเข้าได้ (no site can be imported)'));
  for (const problem of problems) {
    const item = document.createElement('li');
    item.textContent = problem;
    $('import-problems').append(item);
  }
  $('import-problems-heading').hidden = !problems.length;
  pending = { sites, problems };
  $('import-review').hidden = false;
}

$('import-confirm').addEventListener('click', async () => {
  if (!pending) return;
  const { sites, problems } = pending;
  const ticked = [...$('import-sites').querySelectorAll('input[type=checkbox]')].filter((t) => t.checked).map((t) => t.dataset.origin);
  const left = Object.keys(sites).filter((origin) => !ticked.includes(origin));
  const own = await ownSites();
  for (const origin of ticked) own[origin] = sites[origin];
  await saveOwnSites(own);
  closeReview();
  const count = ticked.length;
  $('import-result').textContent = `นำเข้า ${count} เว็บไซต์ (imported ${count} sites)` + (problems.length ? `; ข้าม (skipped): ${problems.join('; ')}` : '')
    + (left.length ? `; ไม่ได้เลือก (not ticked): ${left.join(', ')}` : '');
  render();
});
$('import-cancel').addEventListener('click', () => {
  closeReview();
  $('import-result').textContent = 'ยกเลิกการนำเข้า ไม่ได้เก็บสิ่งใด (import cancelled: nothing kept)';
});
$('import').addEventListener('click', () => importText($('json').value));
$('import-file').addEventListener('change', async () => {
  const file = $('import-file').files[0];
  if (file) importText(await file.text());
});

$('save-port').addEventListener('click', async () => {
  const port = Number($('port').value);
  if (Number.isInteger(port) && port > 0 && port < 65536) await api.storage.local.set({ port });
  render();
});

render();
