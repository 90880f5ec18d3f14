// Functions run inside a page through scripting.executeScript. Each is serialised on its own, so each
// must be self-contained: no imports, no names from this module.

// Fills the fields of `entries` ([{ selector, value, iso }], the values already taken from the card by the
// background: the card's data itself never reaches a page), in this document and in the frames of the same
// origin. Never submits. Returns how many fields were filled and which were not.
export function fillPage(origin, entries) {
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

  const fill = (elements, value, iso) => {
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
    if (value === null || value === undefined) return false;
    let text = String(value);
    if (first.tagName === 'SELECT') {
      const options = [...first.options];
      const option = options.find((o) => o.value === text) || options.find((o) => o.text.trim() === text.trim());
      if (!option) return false;
      text = option.value;
    } else if (first.tagName === 'INPUT' && type === 'date') {
      // A date field takes only a whole ISO date: a card's own date is turned into its ISO twin.
      if (!/^\d{4}-\d{2}-\d{2}$/.test(text) && iso != null) text = String(iso);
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
  for (const { selector, value, iso } of entries) {
    let elements = [];
    for (const doc of documents) {
      try {
        elements = [...doc.querySelectorAll(selector)].filter((e) => ['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName));
      } catch { elements = []; } // a selector the browser cannot parse finds nothing
      if (elements.length) break;
    }
    if (elements.length && fill(elements, value, iso)) filled += 1;
    else skipped.push(selector);
  }
  return { filled, skipped, moved: false };
}

// Lets the clerk click one field of the page (or of a same-origin frame) and choose the card value for
// it. The choice goes to the background as an "assign" message; the clerk's own Escape or "Cancel" ends it.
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
  // In the top layer (a popover), above any z-index of the page; inline and important, so that no style sheet
  // of the page moves, hides or fades it, and nothing of the page's styles is inherited into it.
  host.setAttribute('popover', 'manual');
  host.style.cssText = 'all:initial!important;display:block!important;position:fixed!important;inset:12px 12px auto auto!important;'
    + 'margin:0!important;padding:0!important;border:0!important;background:transparent!important;overflow:visible!important;'
    + 'opacity:1!important;visibility:visible!important;pointer-events:auto!important;z-index:2147483647!important';
  // A closed shadow tree keeps the page's styles and scripts off the chooser, and only the clerk's own
  // (trusted) clicks and keys count: a page cannot map a field of its choosing behind the clerk's back.
  const shadow = host.attachShadow({ mode: 'closed' });
  shadow.innerHTML = `<style>
    div{font:14px sans-serif;background:#fff;color:#222;border:2px solid #1a5fb4;border-radius:6px;padding:10px;box-shadow:0 2px 8px #0004;max-width:360px}
    select,button{font:inherit;margin-top:6px} code{word-break:break-all} .warning{color:#c01c28;font-weight:bold}</style>
    <div id="panel"><b>VELUNAR</b> — <span id="text"></span><br><code id="selector"></code><br>
    <select id="value" hidden></select><br><button id="ok" hidden></button> <button id="cancel"></button></div>`;
  const $ = (id) => shadow.getElementById(id);
  $('text').textContent = labels.click;
  $('cancel').textContent = labels.cancel;
  $('ok').textContent = labels.ok;
  for (const [path, caption] of choices) $('value').add(new Option(`${caption} — ${path}`, path));
  document.documentElement.append(host);

  // Shown again above whatever the page puts into the top layer after it (a popover, a dialog, full screen).
  const raise = () => {
    if (!host.isConnected) return;
    const focused = shadow.activeElement; // hiding it for a moment would drop the clerk's place in it
    try {
      if (host.matches(':popover-open')) host.hidePopover();
      host.showPopover();
    } catch { /* taken out of the page meanwhile */ }
    if (focused) focused.focus({ preventScroll: true });
  };
  raise();
  const onToggle = (event) => { if (event.target !== host && event.newState === 'open') raise(); };
  const observer = new MutationObserver(raise); // a modal dialog sets "open" as it goes into the top layer
  observer.observe(document, { subtree: true, attributes: true, attributeFilter: ['open'] });

  // A choice counts only while the clerk can see the chooser: connected, shown, not faded by the page, and on
  // top where its controls are (the browser's own hit test: an element above it, or a modal dialog that makes it
  // inert, takes that point).
  const inSight = () => {
    if (!host.isConnected || !host.matches(':popover-open')) return false;
    if (!host.checkVisibility({ opacityProperty: true, visibilityProperty: true, checkOpacity: true, checkVisibilityCSS: true })) return false;
    for (const element of [document.documentElement, host]) {
      const style = getComputedStyle(element);
      if (style.opacity !== '1' || style.filter !== 'none') return false;
    }
    return [$('panel'), ...shadow.querySelectorAll('select:not([hidden]), button:not([hidden])')].every((element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === host;
    });
  };
  const refuse = () => {
    $('text').textContent = labels.covered;
    $('text').className = 'warning';
    raise();
  };

  let selector = null;
  const onClick = (event) => {
    const field = event.target.closest && event.target.closest('input, select, textarea');
    if (!event.isTrusted || !field || host.contains(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!inSight()) { refuse(); return; }
    selector = selectorOf(field);
    $('text').textContent = labels.choose;
    $('text').className = '';
    $('selector').textContent = selector;
    $('value').hidden = false;
    $('ok').hidden = false;
    $('value').focus(); // the clerk can choose with the keyboard: arrows, Tab, Enter
  };
  const end = () => {
    for (const doc of documents) {
      doc.removeEventListener('click', onClick, true);
      doc.removeEventListener('keydown', onKey, true);
    }
    window.removeEventListener('toggle', onToggle, true);
    document.removeEventListener('fullscreenchange', raise);
    observer.disconnect();
    host.remove();
    window.__velunarPicking = false;
  };
  const onKey = (event) => { if (event.isTrusted && event.key === 'Escape') end(); };
  // Keys too from the frames: the clerk's Escape works wherever the focus is.
  for (const doc of documents) {
    doc.addEventListener('click', onClick, true);
    doc.addEventListener('keydown', onKey, true);
  }
  window.addEventListener('toggle', onToggle, true);
  document.addEventListener('fullscreenchange', raise);
  $('cancel').addEventListener('click', (event) => { if (event.isTrusted) end(); });
  // The chooser stays until the map is saved, so that the next field's choice never races this one.
  $('ok').addEventListener('click', async (event) => {
    if (!event.isTrusted) return;
    if (!inSight()) { refuse(); return; }
    if (selector) await chrome.runtime.sendMessage({ type: 'assign', origin, selector, value: $('value').value });
    end();
  });
}
