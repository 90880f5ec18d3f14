// The extension's field maps without a browser: what an import, the picker or a policy may keep, and what of a
// card reaches a page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { cleanSites, normalizeOrigin, resolveEntries, VALUE_PATHS } from '../../../web/extension/maps.js';

const CID = { selector: '#cid', value: 'cid' };

test('cleanSites keeps https and loopback http sites, normalised, and says why it refuses the rest', async (t) => {
  const cases = [
    { name: 'https kept', sites: { 'https://his.example.go.th': [CID] },
      kept: { 'https://his.example.go.th': [CID] }, problems: [] },
    { name: 'uppercase and a trailing slash normalised', sites: { ' HTTPS://His.Example.GO.TH/ ': [CID] },
      kept: { 'https://his.example.go.th': [CID] }, problems: [] },
    { name: 'a path after the origin dropped, the default port too', sites: { 'https://his.example:443/register?x=1': [CID] },
      kept: { 'https://his.example': [CID] }, problems: [] },
    { name: 'http to another computer refused', sites: { 'http://intranet': [CID], 'http://10.0.0.5:8080': [CID] },
      kept: {}, problems: [/^http:\/\/intranet: http is allowed only for this computer/, /^http:\/\/10\.0\.0\.5:8080: http is allowed only/] },
    { name: 'http to this computer kept', sites: { 'http://127.0.0.1:8000': [CID], 'http://LOCALHOST:3000/': [CID], 'http://[::1]:8080': [CID] },
      kept: { 'http://127.0.0.1:8000': [CID], 'http://localhost:3000': [CID], 'http://[::1]:8080': [CID] }, problems: [] },
    { name: 'a name that only starts like loopback refused', sites: { 'http://127.0.0.1.evil.example': [CID], 'http://localhost.evil.example': [CID] },
      kept: {}, problems: [/127\.0\.0\.1\.evil\.example: http is allowed only/, /localhost\.evil\.example: http is allowed only/] },
    { name: 'neither http nor https', sites: { 'ftp://his.example': [CID], 'javascript:alert(1)': [CID], 'not a url': [CID] },
      kept: {}, problems: ['not an http(s) origin: ftp://his.example', 'not an http(s) origin: javascript:alert(1)', 'not an http(s) origin: not a url'] },
    { name: 'a value path that is not a value of the card dropped, the good entry kept',
      sites: { 'https://a.example': [CID, { selector: '#x', value: 'photo' }, { selector: '#y', value: 'constructor' }, { selector: '#z', value: 'birthDate' }] },
      kept: { 'https://a.example': [CID] },
      problems: ['https://a.example: #x: not a value of the card: photo', 'https://a.example: #y: not a value of the card: constructor',
                 'https://a.example: #z: not a value of the card: birthDate'] },
    { name: 'an empty selector or value dropped', sites: { 'https://a.example': [CID, { selector: '  ', value: 'cid' }, { selector: '#n', value: '' }, { selector: '#m' }] },
      kept: { 'https://a.example': [CID] }, problems: Array(3).fill('https://a.example: an entry without a selector or a value') },
    { name: 'entries that are not objects dropped', sites: { 'https://a.example': [null, 'cid', 7, { selector: 5, value: 'cid' }, CID] },
      kept: { 'https://a.example': [CID] }, problems: Array(4).fill('https://a.example: an entry without a selector or a value') },
    { name: 'selector and value trimmed', sites: { 'https://a.example': [{ selector: ' #cid ', value: ' cid ' }] },
      kept: { 'https://a.example': [CID] }, problems: [] },
    { name: 'a site none of whose fields is usable left out', sites: { 'https://a.example': [{ selector: '#x', value: 'nope' }] },
      kept: {}, problems: ['https://a.example: #x: not a value of the card: nope', 'https://a.example: no usable field, the site is left out'] },
    { name: 'a site given an empty list kept empty', sites: { 'https://a.example': [] }, kept: { 'https://a.example': [] }, problems: [] },
    { name: 'fields not a list', sites: { 'https://a.example': { selector: '#cid', value: 'cid' } },
      kept: {}, problems: ['https://a.example: not a list of fields'] },
    { name: 'sites not an object: an array', sites: [CID], kept: {}, problems: ['"sites" is not an object'] },
    { name: 'sites not an object: a string', sites: 'https://a.example', kept: {}, problems: ['"sites" is not an object'] },
    { name: 'sites missing', sites: undefined, kept: {}, problems: ['"sites" is not an object'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { sites, problems } = cleanSites(c.sites);
      assert.deepEqual(sites, c.kept);
      assert.equal(problems.length, c.problems.length, problems.join('\n'));
      c.problems.forEach((expected, i) => (expected instanceof RegExp ? assert.match(problems[i], expected) : assert.equal(problems[i], expected)));
    });
  }
});

test('cleanSites says in its refusal of a plain http site that https is the way', () => {
  const [problem] = cleanSites({ 'http://intranet.hospital.local': [CID] }).problems;
  assert.match(problem, /127\.0\.0\.1, \[::1\], localhost/);
  assert.match(problem, /use https/);
});

test('normalizeOrigin finds the site of a tab\'s address, and none for what is not a web page', async (t) => {
  const cases = [
    ['https://his.example.go.th/register/new?x=1#top', 'https://his.example.go.th'],
    ['https://clerk:secret@his.example/form', 'https://his.example'],
    ['http://127.0.0.1:80/form.html', 'http://127.0.0.1'],
    ['https://his.example:8443/', 'https://his.example:8443'],
    ['https://ทดสอบ.example/', 'https://xn--l3cfk7dp.example'],
    ['HTTP://[0:0:0:0:0:0:0:1]:8080/', 'http://[::1]:8080'],
    ['about:blank', null],
    ['chrome://settings/', null],
    ['moz-extension://3c0b9d4e-5a61-4f2a-9d7e-0e1f2a3b4c5d/options.html', null],
    ['file:///home/clerk/form.html', null],
    ['blob:https://his.example/0f1e2d3c', null],
    ['data:text/html,<input id=cid>', null],
    ['', null],
    [null, null],
    [undefined, null],
  ];
  for (const [address, origin] of cases) {
    await t.test(String(address), () => assert.equal(normalizeOrigin(address), origin));
  }
});

// Every value the chooser offers must exist in the card's data, and every value of it be offered: a path that is
// misspelt here fills nothing, without any error, on every site mapped with it.
test('the value paths are exactly the leaves of the card\'s data', () => {
  const demo = JSON.parse(fs.readFileSync(new URL('../../fixtures/demo_card.json', import.meta.url), 'utf8'));
  const data = { ...demo, ageYears: 37, expired: false }; // the two values the program works out on the day
  const leaves = (node, prefix = '') => Object.entries(node).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [`${prefix}${key}`]);
  assert.deepEqual(VALUE_PATHS.map(([path]) => path).sort(), leaves(data).sort());
  assert.equal(new Set(VALUE_PATHS.map(([, caption]) => caption)).size, VALUE_PATHS.length, 'a caption given twice');
  for (const { value } of resolveEntries(VALUE_PATHS.map(([path]) => ({ selector: '#x', value: path })), data))
    assert.notEqual(value, null);
});

const CARD = {
  cid: '1103700123458',
  thai: { full: 'นางสาว ทดสอบ ตัวอย่าง', middle: '' },
  english: { first: 'Thotsop' },
  sex: 'female',
  ageYears: 37,
  expired: false,
  birthDate: { card: '25320815', iso: '1989-08-15' },
  expiryDate: { card: '25750814' },           // no ISO twin
  address: { full: '123/45 ถนนสุขุมวิท', province: null },
  photo: 'bytes of the photograph',
  religion: { code: { iso: 'nested-iso' }, name: { full: 'พุทธ', other: 1 } },
};

test('resolveEntries hands on only the mapped values, resolved as the page fills them', async (t) => {
  const cases = [
    { name: 'top-level and nested paths', entries: [{ selector: '#a', value: 'cid' }, { selector: '#b', value: 'thai.full' }],
      resolved: [{ selector: '#a', value: '1103700123458' }, { selector: '#b', value: 'นางสาว ทดสอบ ตัวอย่าง' }] },
    { name: 'an empty text stays a text', entries: [{ selector: '#m', value: 'thai.middle' }], resolved: [{ selector: '#m', value: '' }] },
    { name: 'missing values are null', entries: [{ selector: '#a', value: 'english.last' }, { selector: '#b', value: 'issuer' },
      { selector: '#c', value: 'address.province' }],
      resolved: [{ selector: '#a', value: null }, { selector: '#b', value: null }, { selector: '#c', value: null }] },
    { name: 'booleans and numbers keep their type', entries: [{ selector: '#e', value: 'expired' }, { selector: '#g', value: 'ageYears' }],
      resolved: [{ selector: '#e', value: false }, { selector: '#g', value: 37 }] },
    { name: 'a date: its ISO form, or its own form with the ISO twin for date fields',
      entries: [{ selector: '#b1', value: 'birthDate.iso' }, { selector: '#b2', value: 'birthDate.card' }, { selector: '#x', value: 'expiryDate.card' }],
      resolved: [{ selector: '#b1', value: '1989-08-15' }, { selector: '#b2', value: '25320815', iso: '1989-08-15' },
                 { selector: '#x', value: '25750814', iso: null }] },
    { name: 'an object value becomes its ISO or full text, never the object',
      entries: [{ selector: '#r', value: 'religion.name' }, { selector: '#d', value: 'religion.code' }],
      resolved: [{ selector: '#r', value: 'พุทธ' }, { selector: '#d', value: 'nested-iso' }] },
    { name: 'a path that is not a value of the card is left out',
      entries: [{ selector: '#p', value: 'photo' }, { selector: '#q', value: 'birthDate' }, { selector: '#o', value: '__proto__.constructor' },
                { selector: '#a', value: 'cid' }],
      resolved: [{ selector: '#a', value: '1103700123458' }] },
    { name: 'no card data at all', entries: [{ selector: '#a', value: 'cid' }], data: null, resolved: [{ selector: '#a', value: null }] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const resolved = resolveEntries(c.entries, 'data' in c ? c.data : CARD);
      assert.deepEqual(resolved, c.resolved);
      // Nothing but these keys, and no object that could carry more of the card.
      for (const entry of resolved) {
        assert.deepEqual(Object.keys(entry).filter((k) => !['selector', 'value', 'iso'].includes(k)), []);
        assert.ok(entry.value === null || typeof entry.value !== 'object');
      }
    });
  }
});
