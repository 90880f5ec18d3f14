// velunar-client.js: VELUNAR's local link for web pages (an ES module, no dependencies).
//
//   import { VelunarClient } from './velunar-client.js';
//   const velunar = new VelunarClient();                  // ws://127.0.0.1:47211/
//   velunar.addEventListener('card', (e) => fill(e.detail.data));
//   velunar.connect();
//
// Events (each a CustomEvent whose detail is the message as VELUNAR sent it):
//   open, hello, consent (the clerk has not answered yet), inserted, card, photo, removed,
//   error, denied (the clerk or the settings refused this site; no reconnect), close.
// The photo event's detail also has dataUrl, ready for an <img>.
// Every message, whatever its type, also comes as a message event, unless it answers a request().
// The client reconnects by itself when VELUNAR is closed or restarted, until close() is called.
//
// The browser extension's worker is built on this same file (it lives in the extension's folder because an
// extension loads nothing from outside it).

const EVENT_OF_TYPE = {
  hello: 'hello',
  'consent-pending': 'consent',
  'card-inserted': 'inserted',
  card: 'card',
  photo: 'photo',
  'card-removed': 'removed',
  error: 'error',
};

export class VelunarClient extends EventTarget {
  #answers = []; // the requests waiting for their answer

  constructor({ port = 47211, host = '127.0.0.1', reconnectMs = 2000 } = {}) {
    super();
    this.port = port;
    this.host = host;
    this.reconnectMs = reconnectMs;
    this.socket = null;
    this.stopped = true;
    this.timer = null;
    // Counts the sockets opened: a listener that works later (after a wait of its own) can tell whether the
    // connection it heard from is still the one in use.
    this.connection = 0;
  }

  get url() {
    return `ws://${this.host}:${this.port}/`;
  }

  get connected() {
    return !!this.socket && this.socket.readyState === WebSocket.OPEN;
  }

  connect() {
    this.stopped = false;
    clearTimeout(this.timer);
    const socket = new WebSocket(this.url);
    this.socket = socket;
    this.connection += 1;
    socket.addEventListener('open', () => this.#emit('open', {}));
    socket.addEventListener('message', (event) => {
      if (this.socket === socket) this.#receive(event.data);
    });
    socket.addEventListener('close', (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.#dropAnswers();
      this.#emit('close', { code: event.code, reason: event.reason });
      if (event.code === 4003) {
        this.stopped = true;
        this.#emit('denied', { code: event.code, reason: event.reason });
        return;
      }
      if (!this.stopped) this.timer = setTimeout(() => this.connect(), this.reconnectMs);
    });
    return this;
  }

  close() {
    this.stopped = true;
    clearTimeout(this.timer);
    if (this.socket) this.socket.close(1000);
    this.socket = null;
    this.#dropAnswers();
  }

  // Asks VELUNAR to read the card in the reader again; the result comes as a card (or error) event.
  read() {
    this.send({ type: 'read' });
  }

  // Sends `message` as it is; false when there is no open link to send it on.
  send(message) {
    if (!this.connected) return false;
    this.socket.send(JSON.stringify(message));
    return true;
  }

  // Sends `question` and resolves with the first message of type `answerType` that `match` accepts, or with null
  // when none comes within `timeoutMs`, the link closes first or is not open. The answer is not dispatched as an
  // event: the asker alone gets it, even while its other listeners are busy.
  request(question, answerType, { match = () => true, timeoutMs = 5000 } = {}) {
    return new Promise((resolve) => {
      if (!this.connected) {
        resolve(null);
        return;
      }
      const answer = { type: answerType, match, resolve: null };
      const timer = setTimeout(() => answer.resolve(null), timeoutMs);
      answer.resolve = (message) => {
        clearTimeout(timer);
        this.#answers = this.#answers.filter((a) => a !== answer);
        resolve(message);
      };
      this.#answers.push(answer);
      this.send(question);
    });
  }

  #dropAnswers() {
    for (const answer of [...this.#answers]) answer.resolve(null);
  }

  #receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    const answer = this.#answers.find((a) => a.type === message.type && a.match(message));
    if (answer) {
      answer.resolve(message);
      return;
    }
    this.#emit('message', message);
    const name = EVENT_OF_TYPE[message.type];
    if (!name) return;
    this.#emit(name, name === 'photo' ? { ...message, dataUrl: `data:image/jpeg;base64,${message.jpeg}` } : message);
  }

  #emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }
}
