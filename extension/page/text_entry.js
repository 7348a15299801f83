// Injected into a managed page's isolated world before page_agent.js: filling a text field. An
// input or textarea gets its new value and the input and change events a page listens for. An
// editable region (contenteditable, the surface of rich editors) gets the text the way typing
// inserts it: its contents are selected, a cancelable beforeinput (insertText) goes first, and
// unless the page's editor takes it over by cancelling, the browser's own text insertion replaces
// the selection and sends input (insertText), so editors that keep their own model see a change
// they know.
(() => {
  if (globalThis.quorvaneTextEntry) return;
  const { PageError } = globalThis.quorvaneTree;
  const input = globalThis.quorvaneInput;
  const { isProtected } = globalThis.quorvaneProtected;

  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel', 'number']);

  function intoEditor(element, value) {
    const doc = element.ownerDocument;
    const view = input.windowOf(element);
    const selection = doc.getSelection();
    const range = doc.createRange();
    range.selectNodeContents(element);
    selection.removeAllRanges();
    selection.addRange(range);
    const inputType = value === '' ? 'deleteContentBackward' : 'insertText';
    const before = new view.InputEvent('beforeinput', {
      bubbles: true, cancelable: true, composed: true, inputType, data: value === '' ? null : value,
      targetRanges: [new view.StaticRange(range)],
    });
    if (!element.dispatchEvent(before)) return { editorHandled: true };
    const inserted = value === '' ? doc.execCommand('delete', false) : doc.execCommand('insertText', false, value);
    if (!inserted) throw new PageError('The editable region did not take the text.');
    return {};
  }

  // Replaces the text of a text field or an editable region with value.
  function fill(element, value) {
    if (isProtected(element)) throw new PageError('Protected fields cannot be filled.');
    const isTextInput = element.localName === 'input' && TEXT_INPUT_TYPES.has(element.type);
    const editable = !isTextInput && element.localName !== 'textarea' && element.isContentEditable;
    if (!isTextInput && element.localName !== 'textarea' && !editable) {
      throw new PageError('The element is not a text field.');
    }
    input.refuseDisabled(element);
    if (element.readOnly) throw new PageError('The field is read-only.');
    element.scrollIntoView({ block: 'center', inline: 'center' });
    element.focus({ preventScroll: true });
    if (editable) return intoEditor(element, value);
    element.value = value;
    const view = input.windowOf(element);
    element.dispatchEvent(new view.InputEvent('input', { bubbles: true, composed: true, inputType: 'insertText', data: value }));
    element.dispatchEvent(new view.Event('change', { bubbles: true }));
    return {};
  }

  globalThis.quorvaneTextEntry = { fill };
})();
