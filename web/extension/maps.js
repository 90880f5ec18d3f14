// Field maps: which field of which site gets which value of the card.
// A map is { origin: [ { selector, value }, … ] }; `value` is a dotted path into the card's data D.
// The clerk's own maps live in storage.local; an administrator's come through managed storage (policy)
// and win, site by site, over the clerk's.

// Undefined under node, where the tests import the functions that need no browser.
export const api = globalThis.browser ?? globalThis.chrome;

export const DEFAULT_PORT = 47211;

// Every leaf of D, with a caption for the chooser (Thai first, as in the program's window).
export const VALUE_PATHS = [
  ['cid', 'เลขประจำตัวประชาชน (Citizen ID)'],
  ['cidCheckDigitValid', 'เลขตรวจสอบถูกต้อง (Check digit holds: true/false)'],
  ['thai.prefix', 'คำนำหน้า (Thai prefix)'],
  ['thai.first', 'ชื่อ (Thai first name)'],
  ['thai.middle', 'ชื่อกลาง (Thai middle name)'],
  ['thai.last', 'นามสกุล (Thai last name)'],
  ['thai.full', 'ชื่อ-นามสกุล (Thai full name)'],
  ['english.prefix', 'Prefix (English)'],
  ['english.first', 'First name (English)'],
  ['english.middle', 'Middle name (English)'],
  ['english.last', 'Last name (English)'],
  ['english.full', 'Full name (English)'],
  ['sex', 'เพศ (Sex: male/female)'],
  ['birthDate.iso', 'วันเกิด (Birth date, ISO)'],
  ['birthDate.card', 'วันเกิด (Birth date, as on the card)'],
  ['ageYears', 'อายุ (Age in years)'],
  ['issueDate.iso', 'วันออกบัตร (Issue date, ISO)'],
  ['issueDate.card', 'วันออกบัตร (Issue date, as on the card)'],
  ['expiryDate.iso', 'วันหมดอายุ (Expiry date, ISO)'],
  ['expiryDate.card', 'วันหมดอายุ (Expiry date, as on the card)'],
  ['expired', 'บัตรหมดอายุ (Expired: true/false)'],
  ['religion.code', 'ศาสนา รหัส (Religion code)'],
  ['religion.name', 'ศาสนา (Religion)'],
  ['issuer', 'สถานที่ออกบัตร (Issuer)'],
  ['cardNumber', 'หมายเลขบัตร (Card number)'],
  ['requestNumber', 'เลขคำขอ (Request number)'],
  ['address.houseNo', 'บ้านเลขที่ (House no.)'],
  ['address.moo', 'หมู่ที่ (Moo)'],
  ['address.trok', 'ตรอก (Trok)'],
  ['address.soi', 'ซอย (Soi)'],
  ['address.road', 'ถนน (Road)'],
  ['address.subdistrict', 'ตำบล/แขวง (Subdistrict)'],
  ['address.district', 'อำเภอ/เขต (District)'],
  ['address.province', 'จังหวัด (Province)'],
  ['address.full', 'ที่อยู่ (Full address)'],
];

// The origin a map is kept under: scheme, host and port as the browser writes them, so that
// "HTTPS://His.Example/" and "https://his.example" are one site.
export function normalizeOrigin(text) {
  try {
    const url = new URL(String(text).trim());
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    return url.origin;
  } catch {
    return null;
  }
}

// Card data goes only where nobody on the way can read or change it: https, or plain http to this computer.
const LOOPBACK_HOSTS = new Set(['127.0.0.1', '[::1]', 'localhost']);
export function isSafeOrigin(origin) {
  const url = new URL(origin);
  return url.protocol === 'https:' || LOOPBACK_HOSTS.has(url.hostname);
}

const KNOWN_PATHS = new Set(VALUE_PATHS.map(([path]) => path));

// Checks a { origin: [entries] } object from an import, the picker or a policy and returns a clean copy
// together with what was wrong, so that one bad entry does not throw away a whole roll-out. A site none of
// whose fields is usable is left out, so that it cannot replace a working map with an empty one.
export function cleanSites(sites) {
  const clean = {};
  const problems = [];
  if (!sites || typeof sites !== 'object' || Array.isArray(sites)) return { sites: clean, problems: ['"sites" is not an object'] };
  for (const [key, entries] of Object.entries(sites)) {
    const origin = normalizeOrigin(key);
    if (!origin) { problems.push(`not an http(s) origin: ${key}`); continue; }
    if (!isSafeOrigin(origin)) {
      problems.push(`${key}: http is allowed only for this computer (127.0.0.1, [::1], localhost), in imports and policies alike; use https`);
      continue;
    }
    if (!Array.isArray(entries)) { problems.push(`${key}: not a list of fields`); continue; }
    const kept = [];
    for (const entry of entries) {
      if (!(entry && typeof entry.selector === 'string' && entry.selector.trim() && typeof entry.value === 'string' && entry.value.trim()))
        problems.push(`${key}: an entry without a selector or a value`);
      else if (!KNOWN_PATHS.has(entry.value.trim()))
        problems.push(`${key}: ${entry.selector.trim()}: not a value of the card: ${entry.value.trim()}`);
      else
        kept.push({ selector: entry.selector.trim(), value: entry.value.trim() });
    }
    if (entries.length && !kept.length) { problems.push(`${key}: no usable field, the site is left out`); continue; }
    clean[origin] = kept;
  }
  return { sites: clean, problems };
}

// What the page's script gets for `entries`: each selector with its value already taken from the card's data
// D, never D itself. A date's own form (`….card`) brings its ISO twin for date fields; a path that is not a
// value of the card gives nothing.
export function resolveEntries(entries, data) {
  const lookup = (path) => path.split('.').reduce(
    (node, key) => (node !== null && typeof node === 'object' && Object.hasOwn(node, key) ? node[key] : undefined), data);
  const plain = (value) => {
    if (value !== null && typeof value === 'object') value = value.iso !== undefined ? value.iso : value.full;
    return value === undefined || (value !== null && typeof value === 'object') ? null : value;
  };
  const resolved = [];
  for (const { selector, value: path } of entries) {
    if (!KNOWN_PATHS.has(path)) continue;
    const entry = { selector, value: plain(lookup(path)) };
    if (path.endsWith('.card')) entry.iso = plain(lookup(path.slice(0, -5) + '.iso'));
    resolved.push(entry);
  }
  return resolved;
}

export async function managedSettings() {
  try {
    return (await api.storage.managed.get(null)) ?? {};
  } catch {
    return {}; // no policy at all: Firefox rejects instead of answering empty
  }
}

export async function ownSites() {
  const { sites } = await api.storage.local.get('sites');
  return sites && typeof sites === 'object' ? sites : {};
}

export async function saveOwnSites(sites) {
  await api.storage.local.set({ sites });
}

// The administrator's maps with what was refused in them (the options page shows it).
export async function policyCheck() {
  return cleanSites((await managedSettings()).sites ?? {});
}

export async function policySites() {
  return (await policyCheck()).sites;
}

// The fields to fill on `origin`, or null when the site has no map (then its pages are never touched).
export async function mapFor(origin) {
  const policy = await policySites();
  if (policy[origin]) return { entries: policy[origin], byPolicy: true };
  // Checked again at use: a map kept before these checks existed fills only if it passes them.
  const own = cleanSites(await ownSites()).sites[origin];
  return own ? { entries: own, byPolicy: false } : null;
}

export async function linkPort() {
  const managed = await managedSettings();
  if (Number.isInteger(managed.port) && managed.port > 0 && managed.port < 65536) return { port: managed.port, byPolicy: true };
  const { port } = await api.storage.local.get('port');
  return { port: Number.isInteger(port) && port > 0 && port < 65536 ? port : DEFAULT_PORT, byPolicy: false };
}
