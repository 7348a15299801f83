// Runs in every page's own world at document start: tells the extension when the page opens a
// JavaScript dialog (alert, confirm, prompt) and when it closes, because an open dialog stops
// the page, and the extension's own scripts with it, until a person answers. The extension takes
// this only as a hint (it checks that the frame really stopped).
//
// The page's calls behave exactly as before: the built-ins used here are taken now, before any
// page script runs, so a page that later replaces Function.prototype.apply, JSON.stringify or
// dispatchEvent changes nothing here; each dialog function is wrapped in a Proxy, which keeps its
// name, length and native-looking text, and the page gets no new global or property.
(() => {
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const toText = String;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;
  const ProxyType = Proxy;
  const target = window;
  const tell = (detail) => {
    try {
      apply(dispatch, target, [new CustomEventType('quorvane-dialog', { detail: stringify(detail) })]);
    } catch {
      // A notice that cannot be sent changes nothing for the page.
    }
  };
  // The dialog's text for the notice, without running page code (a page object's toString).
  const textOf = (value) => (typeof value === 'string' ? value
    : typeof value === 'number' || typeof value === 'boolean' ? toText(value) : '');
  for (const kind of ['alert', 'confirm', 'prompt']) {
    const original = window[kind];
    if (typeof original !== 'function') continue;
    window[kind] = new ProxyType(original, {
      apply(dialog, self, args) {
        tell({ state: 'open', kind, message: textOf(args[0]) });
        try {
          return apply(dialog, self, args);
        } finally {
          tell({ state: 'closed', kind });
        }
      },
    });
  }
})();
