// Injected before page/snapshot.js: which elements a person can operate (the controls a snapshot
// lists with refs) and the role each one has. Plain rules over an element's name and attributes,
// so that they can be read, and tested, as a table.
(() => {
  if (globalThis.quorvaneRoles) return;

  // The ARIA roles of widgets that a person operates; an element with one of them is a control.
  const CONTROL_ROLES = new Set([
    'button', 'link', 'checkbox', 'radio', 'switch', 'tab', 'menuitem', 'menuitemcheckbox', 'menuitemradio',
    'option', 'treeitem', 'gridcell', 'textbox', 'searchbox', 'combobox', 'slider', 'spinbutton',
  ]);
  // The roles that input elements have by their type; other types are text fields.
  const INPUT_ROLES = {
    checkbox: 'checkbox', radio: 'radio', button: 'button', submit: 'button', reset: 'button',
    image: 'button', file: 'button', range: 'slider', number: 'spinbutton', search: 'searchbox',
  };
  // Widgets whose state is in an ARIA attribute: checked (aria-checked), selected (aria-selected),
  // a value on a range (aria-valuetext, else aria-valuenow).
  const CHECKABLE = new Set(['checkbox', 'radio', 'switch', 'menuitemcheckbox', 'menuitemradio']);
  const SELECTABLE = new Set(['option', 'tab', 'treeitem', 'gridcell']);
  const RANGES = new Set(['slider', 'spinbutton']);
  const MAX_VALUE_TEXT = 180;
  // Every element that may be a control, for a quick search (isControl decides).
  const MAY_BE_CONTROL = 'a,button,input,select,textarea,summary,[role],[contenteditable],[tabindex]';

  // The role that the element's role attribute gives (its first word), or ''.
  const explicitRole = (element) => (element.getAttribute('role') ?? '').trim().toLowerCase().split(/\s+/)[0];

  /** The element's role: its role attribute's, else the one its kind of element has. */
  function roleOf(element) {
    const explicit = explicitRole(element);
    if (explicit) return explicit;
    switch (element.localName) {
      case 'a': return element.hasAttribute('href') ? 'link' : 'generic';
      case 'button': case 'summary': return 'button';
      case 'select': return element.multiple || element.size > 1 ? 'listbox' : 'combobox';
      case 'textarea': return 'textbox';
      case 'input': return INPUT_ROLES[element.type] ?? 'textbox';
    }
    return element.isContentEditable ? 'textbox' : 'generic';
  }

  /**
   * Whether a person can operate the element: a link, button, field, select or summary, an element
   * with a widget's role, an editable region, or one that the Tab key reaches (tabindex 0 or more).
   */
  function isControl(element) {
    switch (element.localName) {
      case 'a':
        if (element.hasAttribute('href')) return true;
        break;
      case 'button': case 'select': case 'textarea': case 'summary':
        return true;
      case 'input':
        if (element.type !== 'hidden') return true;
        break;
    }
    if (CONTROL_ROLES.has(explicitRole(element))) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && ['', 'true', 'plaintext-only'].includes(editable.trim().toLowerCase())) return true;
    const tabIndex = element.getAttribute('tabindex');
    return tabIndex !== null && /^\s*\+?\d+\s*$/.test(tabIndex);
  }

  const ariaWord = (element, name) => (element.getAttribute(name) ?? '').trim().toLowerCase();

  /**
   * The state that a widget with an ARIA role gives in its attributes, as words of its snapshot line:
   * "checked" or "mixed", "selected", "value=\"…\"" (what a native control says itself is read
   * from the control).
   */
  function ariaState(element) {
    const role = explicitRole(element);
    const native = element.localName === 'input' || element.localName === 'select' || element.localName === 'textarea';
    if (native) return [];
    const state = [];
    const checked = CHECKABLE.has(role) ? ariaWord(element, 'aria-checked') : '';
    if (checked === 'true') state.push('checked');
    else if (checked === 'mixed') state.push('mixed');
    if (SELECTABLE.has(role) && ariaWord(element, 'aria-selected') === 'true') state.push('selected');
    if (RANGES.has(role)) {
      const value = (element.getAttribute('aria-valuetext') ?? element.getAttribute('aria-valuenow') ?? '').trim();
      if (value) state.push(`value=${JSON.stringify(Array.from(value).slice(0, MAX_VALUE_TEXT).join(''))}`);
    }
    return state;
  }

  globalThis.quorvaneRoles = { roleOf, isControl, ariaState, MAY_BE_CONTROL };
})();
