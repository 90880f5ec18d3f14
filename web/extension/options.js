import { api, cleanSites, linkPort, ownSites, saveOwnSites, policySites, VALUE_PATHS } from './maps.js';

const $ = (id) => document.getElementById(id);
const caption = new Map(VALUE_PATHS);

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
    row.insertCell().textContent = caption.has(entry.value) ? `${caption.get(entry.value)} — ${entry.value}` : entry.value;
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
  const [own, policy, port] = [await ownSites(), await policySites(), await linkPort()];
  const maps = $('maps');
  maps.replaceChildren();
  for (const [origin, entries] of Object.entries(policy)) maps.append(table(origin, entries, true));
  for (const [origin, entries] of Object.entries(own)) {
    if (policy[origin]) {
      const note = document.createElement('p');
      note.className = 'policy';
      note.textContent = `${origin}: แผนที่ของท่านไม่ถูกใช้ เพราะผู้ดูแลระบบกำหนดไว้แล้ว (your own map is not used: policy sets one)`;
      maps.append(note);
    }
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
$('export').addEventListener('click', async () => {
  const text = JSON.stringify({ sites: await ownSites() }, null, 2);
  $('json').value = text;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = 'velunar-maps.json';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
});

// An imported site replaces the clerk's map of that site; other sites stay.
async function importText(text) {
  let parsed;
  try { parsed = JSON.parse(text); } catch (error) { $('import-result').textContent = `ไม่ใช่ JSON (not JSON): ${error.message}`; return; }
  const { sites, problems } = cleanSites(parsed && parsed.sites);
  const own = await ownSites();
  Object.assign(own, sites);
  await saveOwnSites(own);
  const count = Object.keys(sites).length;
  $('import-result').textContent = `นำเข้า ${count} เว็บไซต์ (imported ${count} sites)` + (problems.length ? `; ข้าม (skipped): ${problems.join('; ')}` : '');
  render();
}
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
