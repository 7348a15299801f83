// Runs in every page's own world at document start: tells the extension when the page opens a
// JavaScript dialog (alert, confirm, prompt) and when it closes, because an open dialog stops
// the page, and the extension's own scripts with it, until a person answers. The page's calls
// behave exactly as before; only a "quorvane-dialog" event goes out before and after.
(() => {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;
  const target = window;
  const tell = (detail) => dispatch.call(target, new CustomEventType('quorvane-dialog', { detail: JSON.stringify(detail) }));
  for (const kind of ['alert', 'confirm', 'prompt']) {
    const original = window[kind];
    if (typeof original !== 'function') continue;
    const wrapped = {
      [kind](...args) {
        tell({ state: 'open', kind, message: String(args[0] ?? '') });
        try {
          return original.apply(this, args);
        } finally {
          tell({ state: 'closed', kind });
        }
      },
    }[kind];
    Object.defineProperty(wrapped, 'length', { value: original.length });
    window[kind] = wrapped;
  }
})();
