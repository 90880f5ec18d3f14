// `velunar --agent` through a real browser: no display at all, the link switched off in the settings file (the
// agent serves it anyway), an allowed origin and one nobody allowed, the virtual card in and out, then SIGTERM
// (SIGINT under wine: Ctrl+C).
//   node agent_test.mjs BUILD_FOLDER [PROGRAM_COMMAND]       (inside pcsc-ns)
// PROGRAM_COMMAND is "velunar --agent" (the default), or "velunar.exe --agent" under wine (harness.mjs).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Stack, demoPhotoArea, expectedDemoCard, runTest, waitFor } from './harness.mjs';

const stack = new Stack({ build: process.argv[2], command: process.argv[3] ?? 'velunar --agent' });
await runTest(stack, async () => {
  await stack.start();
  const allowed = await stack.openPage(stack.allowedPort);
  const other = await stack.openPage(stack.otherPort);
  await stack.waitForMessage(allowed, 'hello');
  // With no clerk to ask, the site nobody allowed is closed at once.
  const closed = await stack.waitForMessage(other, '#close');
  assert.equal(closed.message.code, 4003);

  stack.insertCard();
  await stack.waitForMessage(allowed, 'photo');
  const received = (await stack.messages(allowed)).map((m) => m.message);
  assert.deepEqual(received.map((m) => m.type), ['hello', 'card-inserted', 'card', 'photo']);
  assert.deepEqual(received[2].data, expectedDemoCard());
  assert.equal(received[3].jpeg, demoPhotoArea().toString('base64'));
  await waitFor(() => stack.logLines() === 1, 5000, 'the log line');
  const saved = await waitFor(() => stack.savedPhoto('1103700123458'), 5000, 'the saved photograph');
  assert.equal(saved.toString('base64'), received[3].jpeg);

  await stack.removeCard();
  await stack.waitForMessage(allowed, 'card-removed');

  // Straight to the agent's own port under wine, not through the relay, the browser is refused before any
  // handshake: wine cannot tell whose a Linux program's connection is.
  if (stack.windows) {
    const direct = await stack.browser.newPage();
    assert.equal((await direct.goto(`http://127.0.0.1:${stack.programPort}/`)).status(), 403);
    await direct.close();
  }

  // A second agent on the same port says so and ends with the status the systemd unit does not restart for; the
  // first goes on serving.
  const unit = fs.readFileSync(path.join(process.argv[2], 'packaging/velunar-agent.service'), 'utf8');
  const portTaken = Number(unit.match(/^RestartPreventExitStatus=(\d+)$/m)?.[1]);
  assert.ok(portTaken > 1, 'the unit names the status of a taken port');
  const second = stack.spawnProgram('second-agent');
  const secondEnded = await new Promise((resolve) => second.once('exit', (code) => resolve(code)));
  assert.equal(secondEnded, portTaken, `a second agent on the port exits with ${portTaken}`);
  assert.match(fs.readFileSync(path.join(stack.work, 'second-agent.log'), 'utf8'), /port \d+ cannot be used/);
  assert.equal(stack.program.exitCode, null, 'the first agent still runs');

  const ended = new Promise((resolve) => stack.program.once('exit', (code, signal) => resolve({ code, signal })));
  stack.requestStop();
  assert.deepEqual(await ended, { code: 0, signal: null }, `${stack.stopSignal} ends the agent cleanly`);
  const log = stack.programLog();
  const expected = ['card inserted: Virtual PCD 00 00', 'data read: Virtual PCD 00 00', 'card removed: Virtual PCD 00 00',
                    'web link: refused http://127.0.0.1:' + stack.otherPort, 'stopped'];
  // The link's own refusals reach the agent's log as they reach the window's.
  if (stack.windows) expected.push("Web link: refused a connection whose program's user could not be found.");
  for (const line of expected)
    assert.ok(log.includes(line), `the agent's log says "${line}"`);
  assert.ok(!log.includes('1103700123458'), 'no personal data in the log');
  console.log(`agent test (${[stack.programName, ...stack.programArgs].join(' ')}): the page got the card and photograph, the log line and photograph were written, ` +
              `the other site was refused, ${stack.stopSignal} ended it with 0`);
});
