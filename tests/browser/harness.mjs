// The stack the web link's browser test and benchmark run on, inside pcsc-ns: a private pcscd with the
// virtual reader, the real program (offscreen) with the link switched on, two page servers on other
// loopback ports (one origin allowed, one not), and Debian's chromium driven by puppeteer-core.
// A program named *.exe is the Windows program under wine instead (see windowsFromEnvironment): it is its own
// reader's service through our test winscard.dll, and the browser reaches its link through a relay.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const here = path.dirname(new URL(import.meta.url).pathname);
export const source = path.resolve(here, '../..');

export async function waitFor(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Serves what is shipped for web pages (the example page, and the client module from the extension's folder
// where it lives) and the tests' own pages.
function pageServer(port) {
  const folders = [path.join(source, 'src/weblink/web'), path.join(here, 'pages')];
  const clientModule = path.join(source, 'web/extension/velunar-client.js');
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, 'http://x').pathname);
    const file = name === 'velunar-client.js' ? clientModule
      : folders.map((folder) => path.join(folder, name)).find((f) => fs.existsSync(f)) ?? '';
    if (name === 'empty.html') { response.writeHead(200, { 'Content-Type': types['.html'] }).end('<!DOCTYPE html><title>empty</title>'); return; }
    if (!fs.existsSync(file)) { response.writeHead(404).end(); return; }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] ?? 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

// Every message each WebSocket of the page receives, with the time it arrived, whatever client reads it.
function recordMessages() {
  window.__velunar = [];
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => window.__velunar.push({ at: Date.now(), message: JSON.parse(e.data) }));
      this.addEventListener('close', (e) => window.__velunar.push({ at: Date.now(), message: { type: '#close', code: e.code } }));
    }
  };
}

// Where the Windows program's pieces are, from the environment:
//   VELUNAR_WINDOWS_APP       the program's folder (velunar.exe and the DLLs beside it)
//   VELUNAR_WINDOWS_WINSCARD  our test winscard.dll, put beside the program: the virtual card connects to it
//   VELUNAR_WINDOWS_RELAY     velunar-link-relay.exe (tests/windows/program/LinkRelay.cpp)
//   WINEPREFIX                optional; a new prefix in the stack's folder otherwise (slower: it is made first)
export function windowsFromEnvironment() {
  const named = { app: 'VELUNAR_WINDOWS_APP', winscard: 'VELUNAR_WINDOWS_WINSCARD', relay: 'VELUNAR_WINDOWS_RELAY' };
  const windows = { wine: '/usr/lib/wine/wine64', prefix: process.env.WINEPREFIX };
  for (const [key, variable] of Object.entries(named)) {
    if (!process.env[variable]) throw new Error(`the Windows program needs ${variable}`);
    windows[key] = path.resolve(process.env[variable]);
  }
  return windows;
}

// A Linux path as a program under wine names it.
function winePath(linuxPath) {
  return 'Z:' + linuxPath.replaceAll('/', '\\');
}

export class Stack {
  // `command` is the program and its arguments ("velunar", or another mode of it), found in the build folder;
  // "velunar.exe ..." is the Windows program under wine, with `windows` (windowsFromEnvironment() unless given).
  // `allow` adds origins to the link's allowed list; `browser: false` leaves the browser to the caller.
  constructor({ build, linkPort = 47211, allowedPort = 8000, otherPort = 8001, photo = true, command = 'velunar',
                allow = [], browser = true, windows }) {
    this.build = path.resolve(build);
    [this.programName, ...this.programArgs] = command.trim().split(/\s+/);
    this.windows = this.programName.endsWith('.exe') ? (windows ?? windowsFromEnvironment()) : null;
    this.allow = allow;
    this.launchBrowser = browser;
    // The headless agent needs no display and serves the link whatever the settings file says: it runs with
    // neither, and with the link switched off in the file.
    this.agent = this.programArgs.includes('--agent');
    // Pages and the extension use linkPort. Under wine the program's own link is on programPort and a relay,
    // a wine program as the program's account check needs, listens on linkPort.
    this.linkPort = linkPort;
    this.programPort = this.windows ? linkPort + 100 : linkPort;
    this.allowedPort = allowedPort;
    this.otherPort = otherPort;
    this.photo = photo;
    this.children = [];
  }

  spawnLogged(name, command, args, options = {}) {
    const log = fs.openSync(path.join(this.work, `${name}.log`), 'w');
    const child = spawn(command, args, { stdio: ['ignore', log, log], ...options });
    this.children.push(child);
    return child;
  }

  async start() {
    if (process.env.VELUNAR_PRIVATE_PCSCD !== '1') throw new Error('must run inside pcsc-ns');
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), 'velunar-web-'));
    this.app = path.join(this.work, 'app');
    this.data = path.join(this.work, 'data');
    fs.mkdirSync(this.data);
    if (this.windows) {
      fs.cpSync(this.windows.app, this.app, { recursive: true });
      fs.copyFileSync(this.windows.winscard, path.join(this.app, 'winscard.dll'));
      fs.copyFileSync(this.windows.relay, path.join(this.app, path.basename(this.windows.relay)));
    } else {
      fs.mkdirSync(this.app);
      fs.copyFileSync(path.join(this.build, this.programName), path.join(this.app, this.programName));
      fs.chmodSync(path.join(this.app, this.programName), 0o755);
    }
    this.writeSettings();

    if (this.windows) {
      this.wineEnv = {
        WINEPREFIX: this.windows.prefix ?? path.join(this.work, 'wineprefix'), WINEDEBUG: '-all',
        // Beside the program wine still prefers its own winscard stub: the override makes it take ours.
        WINEDLLOVERRIDES: 'winscard=n',
      };
      await this.startProgram();
      this.spawnLogged('relay', this.windows.wine, [`./${path.basename(this.windows.relay)}`, String(this.linkPort), String(this.programPort)],
        { cwd: this.app, env: { ...process.env, ...this.wineEnv } });
      await waitFor(() => this.logOf('relay').startsWith('relaying'), 30000, 'the relay to listen');
    } else {
      this.spawnLogged('pcscd', 'pcscd', ['--foreground', '-c', path.join(this.build, 'tests/fixtures/vpcd-reader.conf')]);
      await waitFor(() => fs.existsSync('/run/pcscd/pcscd.comm'), 5000, 'pcscd');
      await this.startProgram();
    }
    this.servers = [await pageServer(this.allowedPort), await pageServer(this.otherPort)];
    if (!this.launchBrowser) return;
    this.browser = await puppeteer.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      userDataDir: path.join(this.work, 'chromium'),
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-dev-shm-usage'],
    });
  }

  // The program's settings file, written again (for its next start) when a test changes `allow`.
  writeSettings() {
    fs.writeFileSync(path.join(this.app, 'velunar.INI'), [
      '[MAIN]', 'AUTORUN=1', 'AUTOSAVE=1', `PICTURE=${this.photo ? 1 : 0}`,
      '[CONFIG]', `PATH=${this.windows ? winePath(this.data) : this.data}`,
      '[API]', `ENABLED=${this.agent ? 0 : 1}`, `PORT=${this.programPort}`, `ALLOW=${[`http://127.0.0.1:${this.allowedPort}`, ...this.allow].join(',')}`, '',
    ].join('\r\n'));
  }

  async startProgram() {
    this.starts = (this.starts ?? 0) + 1;
    this.program = this.spawnProgram(this.starts === 1 ? 'velunar' : `velunar-${this.starts}`);
    // Wine's first start in a new prefix makes it first.
    await waitFor(() => canConnect(this.programPort), this.windows ? 90000 : 20000, 'the link to listen');
  }

  // The program as the stack runs it, its output in the log `name`.
  spawnProgram(name) {
    const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', VELUNAR_NO_SPLASH: '1' };
    // A Windows session always has a desktop, which wine makes only on a display: there the agent keeps it (it
    // shows nothing, but its hidden window is how taskkill reaches it).
    if (this.agent && !this.windows) {
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      delete env.QT_QPA_PLATFORM;
    }
    if (!this.windows)
      return this.spawnLogged(name, path.join(this.app, this.programName), this.programArgs, { cwd: this.app, env });
    // Qt for Windows has no offscreen platform: the window draws through wine's display.
    delete env.QT_QPA_PLATFORM;
    return this.spawnLogged(name, this.windows.wine, [`./${this.programName}`, ...this.programArgs],
      { cwd: this.app, env: { ...env, ...this.wineEnv } });
  }

  // How the system asks the program to end: SIGTERM on Linux. On Windows `taskkill`, which the agent (no console,
  // no window) hears through a hidden window of its own; the window program is ended outright (/F), as SIGTERM
  // ends it on Linux.
  get stopSignal() {
    return this.windows ? 'taskkill' : 'SIGTERM';
  }

  requestStop(program = this.program) {
    if (!this.windows) {
      program.kill('SIGTERM');
      return;
    }
    execFileSync(this.windows.wine, ['taskkill', ...(this.agent ? [] : ['/F']), '/IM', this.programName],
      { cwd: this.app, env: { ...process.env, ...this.wineEnv }, stdio: 'ignore', timeout: 20000 });
  }

  async stopProgram() {
    const program = this.program;
    const ended = new Promise((resolve) => program.once('exit', resolve));
    this.requestStop(program);
    await ended;
    this.children.splice(this.children.indexOf(program), 1);
    await waitFor(async () => !(await canConnect(this.programPort)), 5000, 'the link to close');
  }

  // The example page, or 'empty.html': a page of the same origin with no client of its own.
  async openPage(port, name = 'example.html') {
    const page = await this.browser.newPage();
    await page.evaluateOnNewDocument(recordMessages);
    await page.goto(`http://127.0.0.1:${port}/${name}`);
    return page;
  }

  messages(page) {
    return page.evaluate(() => window.__velunar);
  }

  async waitForMessage(page, type, count = 1, timeoutMs = 20000) {
    await waitFor(async () => (await this.messages(page)).filter((m) => m.message.type === type).length >= count,
      timeoutMs, `${count} "${type}" message(s)`);
    return (await this.messages(page)).filter((m) => m.message.type === type)[count - 1];
  }

  // The virtual card goes in when its process starts and comes out when it ends.
  insertCard() {
    this.card = this.spawnLogged('vcard', path.join(this.build, 'tests/fixtures/velunar-vcard'), ['--kind', 'thai-t0']);
    return Date.now();
  }

  async removeCard() {
    const card = this.card;
    const ended = new Promise((resolve) => card.once('exit', resolve));
    card.kill('SIGTERM');
    await ended;
    this.card = null;
  }

  // Lines of the data log that hold a read of `cid` (the new file's heading line holds none).
  logLines(cid = '1103700123458') {
    const file = path.join(this.data, 'VELUNAR', 'Data.txt');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.includes(cid)).length : 0;
  }

  savedPhoto(cid) {
    const file = path.join(this.data, 'VELUNAR', `${cid}.jpg`);
    return fs.existsSync(file) ? fs.readFileSync(file) : null;
  }

  logOf(name) {
    return fs.existsSync(path.join(this.work, `${name}.log`)) ? fs.readFileSync(path.join(this.work, `${name}.log`), 'utf8') : '';
  }

  programLog() {
    return this.logOf('velunar');
  }

  // The Windows window keeps its log in its log box only: copied out as a clerk would, with a click into the
  // box, Ctrl+A and Ctrl+C (wine hands its clipboard to the display), until it holds `line`. Returns the text.
  async windowLogUntil(line, timeoutMs = 30000) {
    const run = (command, ...args) => execFileSync(command, args, { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    await waitFor(() => {
      try {
        const window = run('xdotool', 'search', '--onlyvisible', '--name', '^VELUNAR [0-9.]+ : ').split('\n')[0];
        run('xdotool', 'windowactivate', '--sync', window);
        // Inside the box: under wine it spans 14-546 across and 484-540 down the window.
        run('xdotool', 'mousemove', '--window', window, '100', '510', 'click', '1');
        run('xdotool', 'key', '--clearmodifiers', 'ctrl+a', 'ctrl+c');
        text = run('xclip', '-selection', 'clipboard', '-o', '-t', 'UTF8_STRING');
      } catch {
        // No window yet, or nothing on the clipboard yet.
      }
      return text.includes(line) || new Promise((resolve) => setTimeout(() => resolve(false), 500));
    }, timeoutMs, `"${line}" in the window's log box`).catch((error) => {
      throw new Error(`${error.message}; it holds:\n${text}`);
    });
    return text;
  }

  programResidentKiB() {
    const status = fs.readFileSync(`/proc/${this.program.pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  }

  async stop() {
    if (this.browser) await this.browser.close().catch(() => {});
    for (const server of this.servers ?? []) server.close();
    for (const child of this.children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5000))]);
        child.kill('SIGKILL');
      }
    }
    // Whatever wine started for them (its services, the desktop) goes with the prefix's server.
    if (this.wineEnv) {
      try {
        execFileSync(path.join(path.dirname(this.windows.wine), 'wineserver'), ['-k'], { env: { ...process.env, ...this.wineEnv }, stdio: 'ignore', timeout: 20000 });
      } catch {
        // No server left to end.
      }
    }
    if (this.work && !process.env.VELUNAR_KEEP_WORK) fs.rmSync(this.work, { recursive: true, force: true });
  }
}

// Runs a browser test's `body` on `stack` and ends the process with the test's status. Whatever happened, the
// stack is stopped (the browser, the program and the rest it started, its page servers, its folder); on a failure
// the error, what `explain` adds and the program's log come first.
export async function runTest(stack, body, explain = async () => {}) {
  let failed = false;
  try {
    await body();
  } catch (error) {
    failed = true;
    console.error(error);
    await explain().catch((e) => console.error('(and while looking into the failure:)', e));
    console.error('--- program log:\n' + stack.programLog());
  } finally {
    await stack.stop();
  }
  console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
  process.exit(failed ? 1 : 0);
}

// The demo card's data as written by hand (tests/fixtures/demo_card.json), with the two values that
// depend on the day worked out here: born 1989-08-15, expiring 2032-08-14.
export function expectedDemoCard(today = new Date()) {
  const d = JSON.parse(fs.readFileSync(path.join(source, 'tests/fixtures/demo_card.json'), 'utf8'));
  const beforeBirthday = today.getMonth() + 1 < 8 || (today.getMonth() + 1 === 8 && today.getDate() < 15);
  d.ageYears = today.getFullYear() - 1989 - (beforeBirthday ? 1 : 0);
  const ymd = today.getFullYear() * 10000 + (today.getMonth() + 1) * 100 + today.getDate();
  d.expired = ymd >= 20320814;
  return d;
}

// The photograph area as the card holds it: the demo portrait padded with zero bytes to 5118.
export function demoPhotoArea() {
  const area = Buffer.alloc(5118);
  fs.readFileSync(path.join(source, 'tests/fixtures/demo_photo.jpg')).copy(area);
  return area;
}
