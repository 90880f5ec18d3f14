// The web link through a real browser: Debian's chromium (headless, driven by puppeteer-core) opens the
// shipped example page from two other loopback origins, one allowed in the settings file and one not,
// while the virtual card goes in and out of the real program's reader.
//   node link_test.mjs BUILD_FOLDER [PROGRAM_COMMAND]       (inside pcsc-ns)
// PROGRAM_COMMAND is "velunar" (the default), or "velunar.exe": the Windows program under wine (harness.mjs).
import assert from 'node:assert/strict';
import { Stack, demoPhotoArea, expectedDemoCard, runTest, waitFor } from './harness.mjs';

const stack = new Stack({ build: process.argv[2], command: process.argv[3] ?? 'velunar' });
await runTest(stack, async () => {
  await stack.start();
  if (stack.windows) {
    // Straight to the program's own port, not through the relay: wine cannot tell whose a Linux program's
    // connection is, so the link refuses the browser before any handshake, and says why in its log box.
    const direct = await stack.openPage(stack.allowedPort, 'empty.html');
    const response = await direct.goto(`http://127.0.0.1:${stack.programPort}/`);
    assert.equal(response.status(), 403);
    await direct.goto(`http://127.0.0.1:${stack.allowedPort}/empty.html`);
    await direct.evaluate((port) => { new WebSocket(`ws://127.0.0.1:${port}/`); }, stack.programPort);
    const closed = await stack.waitForMessage(direct, '#close');
    assert.equal(closed.message.code, 1006);
    assert.deepEqual((await stack.messages(direct)).map((m) => m.message.type), ['#close']);
    await direct.close();
    await stack.windowLogUntil("Web link: refused a connection whose program's user could not be found.");
  }
  const allowed = await stack.openPage(stack.allowedPort);
  const other = await stack.openPage(stack.otherPort);
  const hello = await stack.waitForMessage(allowed, 'hello');
  assert.deepEqual(hello.message, { type: 'hello', version: 2, reader: null, card: 'absent' });
  await stack.waitForMessage(other, 'consent-pending');

  stack.insertCard();
  await stack.waitForMessage(allowed, 'photo');
  const received = (await stack.messages(allowed)).map((m) => m.message);
  assert.deepEqual(received.map((m) => m.type), ['hello', 'card-inserted', 'card', 'photo']);
  assert.equal(received[1].reader, 'Virtual PCD 00 00');
  const card = received[2];
  assert.equal(card.reader, 'Virtual PCD 00 00');
  assert.deepEqual(card.data, expectedDemoCard());
  const photo = received[3];
  assert.equal(photo.cid, '1103700123458');
  assert.equal(photo.jpeg, demoPhotoArea().toString('base64'));
  const saved = await waitFor(() => stack.savedPhoto(photo.cid), 5000, 'the saved photograph');
  assert.equal(photo.jpeg, saved.toString('base64'), 'the same bytes as the saved <CID>.jpg');
  await waitFor(() => stack.logLines() === 1, 5000, 'the log line');

  // The shipped client filled the example form.
  const form = await allowed.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('#form input')].map((input) => [input.name, input.value])));
  assert.deepEqual(form, {
    cid: '1103700123458', thaiName: 'นางสาว ทดสอบ ตัวอย่าง', englishName: 'Miss Thotsop Tuayang',
    birthDate: '1989-08-15', age: String(expectedDemoCard().ageYears),
    address: '123/45 ถนนสุขุมวิท แขวงคลองเตยเหนือ เขตวัฒนา กรุงเทพมหานคร', expiry: '2032-08-14',
  });
  assert.ok((await allowed.$eval('#photo', (img) => img.src)).startsWith('data:image/jpeg;base64,/9j/'));

  await stack.removeCard();
  const removed = await stack.waitForMessage(allowed, 'card-removed');
  assert.equal(removed.message.reader, 'Virtual PCD 00 00');

  // The origin nobody allowed saw none of it.
  assert.deepEqual((await stack.messages(other)).map((m) => m.message.type), ['consent-pending']);
  console.log(`web link browser test (${stack.programName}): hello, card-inserted, card, photo and card-removed received; ` +
              'the other origin got only consent-pending' + (stack.windows ? '; straight to the link, the browser was refused' : ''));
});
