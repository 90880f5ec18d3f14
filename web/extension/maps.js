// Field maps: which field of which site gets which value of the card.
// A map is { origin: [ { selector, value }, … ] }; `value` is a dotted path into the card's data D.
// The clerk's own maps live in storage.local; an administrator's come through managed storage (policy)
// and win, site by site, over the clerk's.

export const api = globalThis.browser ?? globalThis.chrome;

export const DEFAULT_PORT = 47211;

// Every leaf of D, with a caption for the chooser (Thai first, as in the program's window).
export const VALUE_PATHS = [
  ['cid', 'เลขประจำตัวประชาชน (Citizen ID)'],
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

// Checks a { origin: [entries] } object from an import or a policy and returns a clean copy together with
// what was wrong, so that one bad entry does not throw away a whole roll-out.
export function cleanSites(sites) {
  const clean = {};
  const problems = [];
  if (!sites || typeof sites !== 'object' || Array.isArray(sites)) return { sites: clean, problems: ['"sites" is not an object'] };
  for (const [key, entries] of Object.entries(sites)) {
    const origin = normalizeOrigin(key);
    if (!origin) { problems.push(`not an http(s) origin: ${key}`); continue; }
    if (!Array.isArray(entries)) { problems.push(`${key}: not a list of fields`); continue; }
    const kept = [];
    for (const entry of entries) {
      if (entry && typeof entry.selector === 'string' && entry.selector.trim() && typeof entry.value === 'string' && entry.value.trim())
        kept.push({ selector: entry.selector.trim(), value: entry.value.trim() });
      else problems.push(`${key}: an entry without a selector or a value`);
    }
    clean[origin] = kept;
  }
  return { sites: clean, problems };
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

export async function policySites() {
  return cleanSites((await managedSettings()).sites ?? {}).sites;
}

// The fields to fill on `origin`, or null when the site has no map (then its pages are never touched).
export async function mapFor(origin) {
  const policy = await policySites();
  if (policy[origin]) return { entries: policy[origin], byPolicy: true };
  const own = (await ownSites())[origin];
  return own ? { entries: own, byPolicy: false } : null;
}

export async function linkPort() {
  const managed = await managedSettings();
  if (Number.isInteger(managed.port) && managed.port > 0 && managed.port < 65536) return { port: managed.port, byPolicy: true };
  const { port } = await api.storage.local.get('port');
  return { port: Number.isInteger(port) && port > 0 && port < 65536 ? port : DEFAULT_PORT, byPolicy: false };
}
