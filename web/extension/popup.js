import { api } from './maps.js';

const $ = (id) => document.getElementById(id);
const LINK_TEXT = {
  up: 'เชื่อมต่อกับ VELUNAR แล้ว (connected)',
  consent: 'รอเจ้าหน้าที่อนุญาตใน VELUNAR (waiting for consent in VELUNAR)',
  denied: 'VELUNAR ไม่อนุญาตส่วนขยายนี้ (refused by VELUNAR)',
  down: 'ไม่พบโปรแกรม VELUNAR (VELUNAR is not running, or its web link is off)',
};

function describeFill(fill) {
  if (!fill) return '';
  const text = `กรอกแล้ว ${fill.filled} ช่อง (${fill.filled} filled)`;
  return fill.skipped.length ? `${text}; ไม่พบ ${fill.skipped.length} ช่อง (not found): ${fill.skipped.join(', ')}` : text;
}

async function refresh() {
  const status = await api.runtime.sendMessage({ type: 'status' });
  $('link').textContent = LINK_TEXT[status.link] ?? status.link;
  // The name is shown only while the card is in: it comes from the worker each time, never stored.
  $('name').textContent = status.name ? [status.name.thai, status.name.english].filter(Boolean).join(' / ') : '';
  $('site').textContent = !status.origin ? ''
    : !status.mappable ? `${status.origin}: กำหนดช่องได้เฉพาะเว็บไซต์ https (maps are kept only for https sites, or http on this computer)`
    : status.fields ? `${status.origin}: ${status.fields} ช่อง (fields)${status.byPolicy ? ' — กำหนดโดยผู้ดูแลระบบ (set by policy)' : ''}`
    : `${status.origin}: ยังไม่มีแผนที่ช่อง (no map for this site)`;
  $('result').textContent = describeFill(status.lastFill);
  $('fill').disabled = !(status.name && status.fields);
  $('assign').disabled = !status.mappable;
}

$('fill').addEventListener('click', async () => {
  const answer = await api.runtime.sendMessage({ type: 'fill' });
  $('result').textContent = describeFill(answer.lastFill);
});
$('assign').addEventListener('click', async () => {
  await api.runtime.sendMessage({ type: 'pick' });
  window.close();
});
$('options').addEventListener('click', () => api.runtime.openOptionsPage());

// The popup stays open while the clerk looks at it: follow the card going out.
refresh();
setInterval(refresh, 1000);
