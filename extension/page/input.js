// Injected before page_agent.js: DOM input as a page's own script would see it. Every event is
// built with the constructors of the element's own window, bubbles, crosses shadow boundaries
// and carries viewport coordinates of the element's centre, so the page's listeners find what
// they expect in clientX/clientY, key/code and dataTransfer. Nothing here reaches the browser
// itself: no native text entry, no shortcuts, no trusted events.
(() => {
  if (globalThis.quorvaneInput) return;
  const { PageError, shadowOf } = globalThis.quorvaneTree;

  const NAMED_KEYS = {
    Enter: 13, Tab: 9, Escape: 27, Backspace: 8, Delete: 46, Insert: 45, ' ': 32,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Home: 36, End: 35,
    PageUp: 33, PageDown: 34, Shift: 16, Control: 17, Alt: 18, Meta: 91,
    F1: 112, F2: 113, F3: 114, F4: 115, F5: 116, F6: 117, F7: 118, F8: 119, F9: 120, F10: 121,
    F11: 122, F12: 123,
  };
  const MODIFIERS = { Shift: 'shiftKey', Control: 'ctrlKey', Ctrl: 'ctrlKey', Alt: 'altKey', Meta: 'metaKey' };

  const windowOf = (element) => element.ownerDocument.defaultView ?? window;

  function centre(element) {
    const rect = element.getBoundingClientRect();
    return { clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2 };
  }

  function fire(element, Kind, type, init) {
    const event = new Kind(type, { bubbles: true, cancelable: true, composed: true, view: windowOf(element), ...init });
    element.dispatchEvent(event);
    return event;
  }

  function pointer(element, type, init) {
    const view = windowOf(element);
    const isPointer = type.startsWith('pointer');
    const Kind = isPointer ? view.PointerEvent : view.MouseEvent;
    const extra = isPointer ? { pointerId: 1, pointerType: 'mouse', isPrimary: true } : {};
    const noBubble = type === 'pointerenter' || type === 'mouseenter';
    return fire(element, Kind, type, { ...init, ...extra, ...(noBubble ? { bubbles: false, cancelable: false } : {}) });
  }

  // The nearest of element and its ancestors, across shadow boundaries, that matches selector.
  function composedClosest(element, selector) {
    for (let node = element; node; ) {
      const found = node.closest(selector);
      if (found) return found;
      const root = node.getRootNode();
      node = root instanceof ShadowRoot ? root.host : null;
    }
    return null;
  }

  const isInside = (element, container) => {
    for (let node = element; node; ) {
      if (container.contains(node)) return true;
      const root = node.getRootNode();
      node = root instanceof ShadowRoot ? root.host : null;
    }
    return false;
  };

  // Why a person could not use element now, or null: a disabled control (a disabled fieldset
  // around it included), aria-disabled, an inert region, or a modal dialog in front of it.
  // `modal` may be given by a caller that asks about many elements of one document at once (a
  // snapshot): the document's open modal dialog, or null.
  function disabledReason(element, modal = element.ownerDocument.querySelector('dialog:modal')) {
    if (element.matches(':disabled')) return 'The element is disabled.';
    if (composedClosest(element, '[aria-disabled="true" i]')) return 'The element is disabled (aria-disabled).';
    if (composedClosest(element, '[inert]')) return 'The element is inert: the page does not let anyone use it now.';
    if (modal && !isInside(element, modal)) return 'The element is behind a modal dialog; a person would have to close the dialog first.';
    return null;
  }

  // Before an action: a control a person could not use gets no event at all.
  function refuseDisabled(element) {
    const reason = disabledReason(element);
    if (reason) throw new PageError(reason);
  }

  function prepare(element) {
    refuseDisabled(element);
    element.scrollIntoView?.({ block: 'center', inline: 'center' });
  }

  // The element that a person would hit at the centre of element (after it was scrolled into
  // view), when that is another element in front of it; null when element itself is hit or the
  // centre is outside the viewport.
  function coverOf(element) {
    const { clientX, clientY } = centre(element);
    const view = windowOf(element);
    if (clientX < 0 || clientY < 0 || clientX >= view.innerWidth || clientY >= view.innerHeight) return null;
    /** @type {Document | ShadowRoot} */
    let scope = element.ownerDocument;
    let hit = null;
    for (let depth = 0; depth < 32; depth++) {
      const found = scope.elementFromPoint(clientX, clientY);
      if (!found || found === hit) break;
      hit = found;
      const shadow = shadowOf(found);
      if (!shadow) break;
      scope = shadow;
    }
    if (!hit || isInside(hit, element) || isInside(element, hit)) return null;
    return hit;
  }

  function hoverAt(element, at) {
    for (const type of ['pointerover', 'pointerenter', 'mouseover', 'mouseenter', 'pointermove', 'mousemove']) {
      pointer(element, type, at);
    }
  }

  // A full click at `at` (viewport coordinates of element's document): hover, press, release,
  // focus, click; detail counts the clicks of a double click.
  function clickAt(element, at, detail = 1) {
    if (detail === 1) hoverAt(element, at);
    pointer(element, 'pointerdown', { ...at, button: 0, buttons: 1, detail });
    pointer(element, 'mousedown', { ...at, button: 0, buttons: 1, detail });
    if (element.focus && element !== element.getRootNode()?.activeElement) focusElement(element);
    pointer(element, 'pointerup', { ...at, button: 0, detail });
    pointer(element, 'mouseup', { ...at, button: 0, detail });
    pointer(element, 'click', { ...at, button: 0, detail });
  }

  // A click on element; returns the element in front of it that a person would have hit
  // instead, or null.
  function click(element) {
    prepare(element);
    const cover = coverOf(element);
    clickAt(element, centre(element));
    return cover;
  }

  function doubleClick(element) {
    prepare(element);
    const cover = coverOf(element);
    const at = centre(element);
    clickAt(element, at, 1);
    clickAt(element, at, 2);
    pointer(element, 'dblclick', { ...at, button: 0, detail: 2 });
    return cover;
  }

  function hover(element) {
    element.scrollIntoView?.({ block: 'center', inline: 'center' });
    hoverAt(element, centre(element));
  }

  // Moves focus to element. A page in a background tab or window has no system focus, and the
  // browser then moves activeElement without telling the page; the page is told here instead,
  // with the focus and focusin events it would get.
  function focusElement(element) {
    const doc = element.ownerDocument;
    const hadFocus = doc.hasFocus();
    element.focus({ preventScroll: true });
    const active = element.getRootNode()?.activeElement;
    if (active !== element) return false;
    if (!hadFocus) {
      const view = windowOf(element);
      element.dispatchEvent(new view.FocusEvent('focus', { bubbles: false, composed: true, view }));
      element.dispatchEvent(new view.FocusEvent('focusin', { bubbles: true, composed: true, view }));
    }
    return true;
  }

  function focus(element) {
    prepare(element);
    if (!element.focus) throw new PageError('The element cannot take focus.');
    if (!focusElement(element)) throw new PageError('The element did not take focus.');
  }

  // "Enter", "a", "Shift+Tab", "Control+a": the last part is the key, the others are modifiers.
  function parseKey(text) {
    const parts = text.length > 1 ? text.split('+') : [text];
    let key = parts.pop();
    if (key === '' && text.endsWith('+')) key = '+';
    const modifiers = {};
    for (const part of parts.filter(Boolean)) {
      const flag = MODIFIERS[part];
      if (!flag) throw new PageError(`Unknown modifier ${part}; use Shift, Control, Alt or Meta.`);
      modifiers[flag] = true;
    }
    if (key === 'Space') key = ' ';
    // A held Shift gives the capital letter, as it does on a keyboard.
    if (modifiers.shiftKey && /^[a-z]$/.test(key)) key = key.toUpperCase();
    if ([...key].length !== 1 && !(key in NAMED_KEYS)) {
      throw new PageError(`Unknown key ${key}. Give one character or a key name such as Enter, Tab, Escape or ArrowDown.`);
    }
    return { key, modifiers };
  }

  function keyDetails(key) {
    if (key in NAMED_KEYS) {
      const code = key === ' ' ? 'Space' : ['Shift', 'Control', 'Alt', 'Meta'].includes(key) ? `${key}Left` : key;
      return { code, keyCode: NAMED_KEYS[key] };
    }
    const upper = key.toUpperCase();
    if (/^[A-Z]$/.test(upper)) return { code: `Key${upper}`, keyCode: upper.charCodeAt(0) };
    if (/^[0-9]$/.test(key)) return { code: `Digit${key}`, keyCode: key.charCodeAt(0) };
    return { code: '', keyCode: 0 };
  }

  // keydown, keypress (for a printable key or Enter, without Control or Meta), keyup; reports
  // whether the page cancelled the keydown.
  function pressKey(element, text) {
    const { key, modifiers } = parseKey(text);
    const { code, keyCode } = keyDetails(key);
    prepare(element);
    if (element.focus && element.getRootNode()?.activeElement !== element) focusElement(element);
    const view = windowOf(element);
    const init = { key, code, keyCode, which: keyCode, ...modifiers };
    const down = fire(element, view.KeyboardEvent, 'keydown', init);
    const typed = ([...key].length === 1 || key === 'Enter') && !modifiers.ctrlKey && !modifiers.metaKey;
    if (typed && !down.defaultPrevented) {
      const charCode = key === 'Enter' ? 13 : key.codePointAt(0);
      fire(element, view.KeyboardEvent, 'keypress', { ...init, charCode, keyCode: charCode, which: charCode });
    }
    fire(element, view.KeyboardEvent, 'keyup', init);
    return { key, defaultPrevented: down.defaultPrevented };
  }

  // Chooses the option of a <select> whose value, or else whose visible label, equals value.
  function select(element, value) {
    if (element.localName !== 'select') throw new PageError('The element is not a select control.');
    prepare(element);
    const options = [...element.options];
    const option = options.find((item) => item.value === value) ??
      options.find((item) => item.label.trim() === value.trim() || item.text.trim() === value.trim());
    if (!option) {
      const known = options.slice(0, 20).map((item) => JSON.stringify(item.value)).join(', ');
      throw new PageError(`The select has no option ${JSON.stringify(value)}; its options are ${known}.`);
    }
    if (option.disabled) throw new PageError('That option is disabled.');
    element.focus?.({ preventScroll: true });
    option.selected = true;
    const view = windowOf(element);
    fire(element, view.Event, 'input', { cancelable: false });
    fire(element, view.Event, 'change', { cancelable: false });
    return { value: element.value, label: option.label };
  }

  function canScroll(element) {
    const overflow = getComputedStyle(element).overflowY;
    return element.scrollHeight > element.clientHeight && overflow !== 'visible' && overflow !== 'hidden';
  }

  // A wheel event at the element (or the document), then, unless the page cancelled it, a
  // scroll of the nearest scrollable box by amount CSS pixels.
  function scroll(element, doc, direction, amount) {
    const deltaY = direction === 'up' ? -amount : amount;
    const view = doc.defaultView ?? window;
    const target = element ?? doc.scrollingElement ?? doc.documentElement;
    const at = element ? centre(element) : { clientX: view.innerWidth / 2, clientY: view.innerHeight / 2 };
    const wheel = fire(target, view.WheelEvent, 'wheel', { ...at, deltaY, deltaMode: 0 });
    let box = element;
    while (box && !canScroll(box)) box = box.parentElement;
    const scroller = box ?? doc.scrollingElement ?? doc.documentElement;
    const before = scroller.scrollTop;
    if (!wheel.defaultPrevented) scroller.scrollBy({ top: deltaY, behavior: 'instant' });
    return { scrolled: scroller.scrollTop - before, scrollTop: scroller.scrollTop };
  }

  // HTML drag and drop from source to destination with one DataTransfer shared by every event,
  // so data set in dragstart is read in drop. The drop happens only when the destination
  // accepted the drag by cancelling dragover, as in a real drag.
  function dragTo(source, destination) {
    if (source.ownerDocument !== destination.ownerDocument) {
      throw new PageError('The source and the destination must be in the same document.');
    }
    prepare(source);
    const view = windowOf(source);
    const data = new view.DataTransfer();
    const from = centre(source);
    pointer(source, 'pointerdown', { ...from, button: 0, buttons: 1 });
    pointer(source, 'mousedown', { ...from, button: 0, buttons: 1 });
    const start = fire(source, view.DragEvent, 'dragstart', { ...from, dataTransfer: data });
    if (start.defaultPrevented) {
      pointer(source, 'mouseup', { ...from, button: 0 });
      return { dropped: false, reason: 'The page cancelled dragstart.' };
    }
    fire(source, view.DragEvent, 'drag', { ...from, dataTransfer: data });
    destination.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    const to = centre(destination);
    fire(destination, view.DragEvent, 'dragenter', { ...to, dataTransfer: data });
    const over = fire(destination, view.DragEvent, 'dragover', { ...to, dataTransfer: data });
    const accepted = over.defaultPrevented;
    if (accepted) {
      fire(destination, view.DragEvent, 'drop', { ...to, dataTransfer: data });
    } else {
      fire(destination, view.DragEvent, 'dragleave', { ...to, dataTransfer: data, cancelable: false });
    }
    fire(source, view.DragEvent, 'dragend', { ...to, dataTransfer: data, cancelable: false });
    return accepted ? { dropped: true } : { dropped: false, reason: 'The destination did not accept the drop.' };
  }

  function clickPoint(element, x, y) {
    refuseDisabled(element);
    const at = { clientX: x, clientY: y };
    clickAt(element, at);
  }

  // Puts one file with exactly these bytes into a file input, as the file chooser would, and
  // tells the page with input and change events.
  function attachFile(element, { filename, bytes, mime }) {
    if (element.localName !== 'input' || element.type !== 'file') {
      throw new PageError('The element is not a file input.');
    }
    refuseDisabled(element);
    const view = windowOf(element);
    const file = new view.File([bytes], filename, { type: mime, lastModified: Date.now() });
    const files = new view.DataTransfer();
    files.items.add(file);
    element.files = files.files;
    fire(element, view.Event, 'input', { cancelable: false });
    fire(element, view.Event, 'change', { cancelable: false });
    return { filename: file.name, size: file.size, type: file.type };
  }

  globalThis.quorvaneInput = {
    click, doubleClick, hover, focus, pressKey, select, scroll, dragTo, clickPoint, attachFile,
    disabledReason, refuseDisabled, coverOf, windowOf,
  };
})();
