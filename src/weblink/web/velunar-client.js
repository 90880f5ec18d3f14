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
// The client reconnects by itself when VELUNAR is closed or restarted, until close() is called.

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
  constructor({ port = 47211, host = '127.0.0.1', reconnectMs = 2000 } = {}) {
    super();
    this.url = `ws://${host}:${port}/`;
    this.reconnectMs = reconnectMs;
    this.socket = null;
    this.stopped = true;
    this.timer = null;
  }

  connect() {
    this.stopped = false;
    clearTimeout(this.timer);
    const socket = new WebSocket(this.url);
    this.socket = socket;
    socket.addEventListener('open', () => this.#emit('open', {}));
    socket.addEventListener('message', (event) => this.#receive(event.data));
    socket.addEventListener('close', (event) => {
      if (this.socket !== socket) return;
      this.socket = null;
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
  }

  // Asks VELUNAR to read the card in the reader again; the result comes as a card (or error) event.
  read() {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify({ type: 'read' }));
  }

  #receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    const name = EVENT_OF_TYPE[message.type];
    if (!name) return;
    if (name === 'photo') message.dataUrl = `data:image/jpeg;base64,${message.jpeg}`;
    this.#emit(name, message);
  }

  #emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }
}
