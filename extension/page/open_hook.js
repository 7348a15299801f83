// Runs in every page's own world at document start: tells the page agent when the page calls
// window.open while no person has just clicked or typed (a click sent by an agent carries no user
// activation), and whether the browser opened a window or blocked it. The page agent listens only
// while it dispatches an agent's click, and reports a blocked window to the agent instead of
// letting the click look like it worked. The notice is a hint about the page's own call; it gives
// the page no new power.
//
// The page's call behaves exactly as before: the built-ins used here are taken now, before any
// page script runs, and window.open is wrapped in a Proxy, which keeps its name, length and
// native-looking text; the page gets no new global or property.
(() => {
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;
  const ProxyType = Proxy;
  const activation = navigator.userActivation;
  const isActive = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(activation), 'isActive')?.get;
  const original = window.open;
  const target = window;
  // Worlds share no objects: the notice's detail is JSON text.
  if (typeof original !== 'function' || !isActive) return;
  window.open = new ProxyType(original, {
    apply(open, self, args) {
      const active = apply(isActive, activation, []);
      const opened = apply(open, self, args);
      if (!active) {
        try {
          const url = typeof args[0] === 'string' ? args[0] : '';
          apply(dispatch, target, [new CustomEventType('quorvane-open', { detail: stringify({ url, blocked: opened === null }) })]);
        } catch {
          // A notice that cannot be sent changes nothing for the page.
        }
      }
      return opened;
    },
  });
})();
