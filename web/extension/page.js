// Functions run inside a page through scripting.executeScript. Each is serialised on its own, so each
// must be self-contained: no imports, no names from this module.

// Fills the fields of `entries` with values from the card's data `data`, in this document and in the
// frames of the same origin. Never submits. Returns how many fields were filled and which were not.
export function fillPage(origin, entries, data) {
  if (location.origin !== origin) return { filled: 0, skipped: entries.map((e) => e.selector), moved: true };

  const documents = [];
  (function collect(doc) {
    documents.push(doc);
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      try {
        const inner = frame.contentDocument;
        if (inner && inner.location.origin === origin) collect(inner);
      } catch { /* another origin's frame: not ours to touch */ }
    }
  })(document);

  const lookup = (path) => path.split('.').reduce((node, key) => (node == null ? undefined : node[key]), data);

  // The prototypes' own setters: a framework that wraps an element's `value` (React tracks it that way)
  // must see the change as the user's, not as its own assignment.
  const setValue = (element, value) => {
    const proto = element.tagName === 'SELECT' ? HTMLSelectElement.prototype
      : element.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
  };
  const setChecked = (element, checked) => Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'checked').set.call(element, checked);
  const announce = (element) => {
    element.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
  };

  const fill = (elements, value, path) => {
    const first = elements[0];
    const type = (first.getAttribute('type') || '').toLowerCase();
    if (first.tagName === 'INPUT' && (type === 'radio' || type === 'checkbox')) {
      if (type === 'checkbox' && typeof value === 'boolean') {
        for (const box of elements) { if (box.checked !== value) { setChecked(box, value); announce(box); } }
        return true;
      }
      const match = elements.find((e) => e.value === String(value));
      if (!match) return false;
      for (const other of elements) {
        if (other !== match && type === 'checkbox' && other.checked) { setChecked(other, false); announce(other); }
      }
      setChecked(match, true);
      announce(match);
      return true;
    }
    if (value !== null && typeof value === 'object') value = value.iso !== undefined ? value.iso : value.full;
    if (value === null || value === undefined) return false;
    let text = String(value);
    if (first.tagName === 'SELECT') {
      const options = [...first.options];
      const option = options.find((o) => o.value === text) || options.find((o) => o.text.trim() === text.trim());
      if (!option) return false;
      text = option.value;
    } else if (first.tagName === 'INPUT' && type === 'date') {
      // A date field takes only a whole ISO date: a card's own date is turned into its ISO twin.
      if (!/^\d{4}-\d{2}-\d{2}$/.test(text) && path.endsWith('.card')) text = String(lookup(path.slice(0, -5) + '.iso'));
      if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
    } else if (!['INPUT', 'TEXTAREA'].includes(first.tagName)) {
      return false;
    }
    if (first.disabled || first.readOnly) return false;
    first.focus({ preventScroll: true });
    setValue(first, text);
    announce(first);
    first.blur();
    return true;
  };

  let filled = 0;
  const skipped = [];
  for (const { selector, value: path } of entries) {
    let elements = [];
    for (const doc of documents) {
      try {
        elements = [...doc.querySelectorAll(selector)].filter((e) => ['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName));
      } catch { elements = []; } // a selector the browser cannot parse finds nothing
      if (elements.length) break;
    }
    if (elements.length && fill(elements, lookup(path), path)) filled += 1;
    else skipped.push(selector);
  }
  return { filled, skipped, moved: false };
}

// Lets the clerk click one field of the page (or of a same-origin frame) and choose the card value for
// it. The choice goes to the background as an "assign" message; Escape or "Cancel" ends it.
export function pickField(origin, choices, labels) {
  if (location.origin !== origin || window.__velunarPicking) return;
  window.__velunarPicking = true;
  const documents = [];
  (function collect(doc) {
    documents.push(doc);
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      try { if (frame.contentDocument && frame.contentDocument.location.origin === origin) collect(frame.contentDocument); } catch { /* other origin */ }
    }
  })(document);

  // A selector that finds this field again: its id, its name (a radio group shares one), or a short path.
  const selectorOf = (element) => {
    const doc = element.ownerDocument;
    const unique = (s) => { try { return doc.querySelectorAll(s).length === 1; } catch { return false; } };
    if (element.id && unique('#' + CSS.escape(element.id))) return '#' + CSS.escape(element.id);
    const name = element.getAttribute('name');
    if (name) {
      const byName = `${element.tagName.toLowerCase()}[name="${CSS.escape(name)}"]`;
      const type = (element.getAttribute('type') || '').toLowerCase();
      if (unique(byName) || type === 'radio' || type === 'checkbox') return byName;
    }
    const steps = [];
    for (let node = element; node && node.nodeType === 1 && node !== doc.documentElement; node = node.parentElement) {
      if (node.id && node !== element) { steps.unshift('#' + CSS.escape(node.id)); break; }
      const same = [...node.parentElement.children].filter((c) => c.tagName === node.tagName);
      steps.unshift(node.tagName.toLowerCase() + (same.length > 1 ? `:nth-of-type(${same.indexOf(node) + 1})` : ''));
    }
    return steps.join(' > ');
  };

  const host = document.createElement('div');
  host.setAttribute('data-velunar-picker', ''); // so that the clerk's tests can tell it is open
  host.style.cssText = 'position:fixed;top:12px;right:12px;z-index:2147483647';
  // A closed shadow tree keeps the page's styles and scripts off the chooser, and only the clerk's own
  // (trusted) clicks and keys count: a page cannot map a field of its choosing behind the clerk's back.
  const shadow = host.attachShadow({ mode: 'closed' });
  shadow.innerHTML = `<style>
    div{font:14px sans-serif;background:#fff;color:#222;border:2px solid #1a5fb4;border-radius:6px;padding:10px;box-shadow:0 2px 8px #0004;max-width:360px}
    select,button{font:inherit;margin-top:6px} code{word-break:break-all}</style>
    <div><b>VELUNAR</b> — <span id="text"></span><br><code id="selector"></code><br>
    <select id="value" hidden></select><br><button id="ok" hidden></button> <button id="cancel"></button></div>`;
  const $ = (id) => shadow.getElementById(id);
  $('text').textContent = labels.click;
  $('cancel').textContent = labels.cancel;
  $('ok').textContent = labels.ok;
  for (const [path, caption] of choices) $('value').add(new Option(`${caption} — ${path}`, path));
  document.documentElement.append(host);

  let selector = null;
  const onClick = (event) => {
    const field = event.target.closest && event.target.closest('input, select, textarea');
    if (!event.isTrusted || !field || host.contains(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    selector = selectorOf(field);
    $('text').textContent = labels.choose;
    $('selector').textContent = selector;
    $('value').hidden = false;
    $('ok').hidden = false;
    $('value').focus(); // the clerk can choose with the keyboard: arrows, Tab, Enter
  };
  const end = () => {
    for (const doc of documents) doc.removeEventListener('click', onClick, true);
    document.removeEventListener('keydown', onKey, true);
    host.remove();
    window.__velunarPicking = false;
  };
  const onKey = (event) => { if (event.key === 'Escape') end(); };
  for (const doc of documents) doc.addEventListener('click', onClick, true);
  document.addEventListener('keydown', onKey, true);
  $('cancel').addEventListener('click', (event) => { if (event.isTrusted) end(); });
  // The chooser stays until the map is saved, so that the next field's choice never races this one.
  $('ok').addEventListener('click', async (event) => {
    if (!event.isTrusted) return;
    if (selector) await chrome.runtime.sendMessage({ type: 'assign', origin, selector, value: $('value').value });
    end();
  });
}
