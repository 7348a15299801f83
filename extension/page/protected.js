// Injected into a managed page's isolated world before page/snapshot.js: which fields hold a
// secret (a password, also one shown in clear; a one-time code, also one typed into split boxes;
// a card number or security code; a field the page masks with CSS). Their values are never read,
// filled or matched: snapshots mark them `protected`, fill refuses them, and a CSS locator that
// tests the value attribute is refused on a page that has one, so that it cannot guess a secret a
// character at a time.
//
// A field once seen as protected stays protected for the life of the document, so a "show
// password" toggle that turns it into a text field changes nothing.
(() => {
  if (globalThis.quorvaneProtected) return;

  const SECRET_AUTOCOMPLETE = new Set([
    'current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc', 'cc-exp', 'cc-exp-month', 'cc-exp-year',
  ]);
  // Words of a field's name, id, label, placeholder or autocomplete that name a secret.
  const SECRET_WORDS = new Set([
    'password', 'passwd', 'pwd', 'pass', 'passcode', 'pin', 'otp', 'totp', 'hotp', '2fa', 'mfa',
    'cvv', 'cvv2', 'cvc', 'cvc2', 'csc', 'ccnum', 'ccnumber', 'cardnumber', 'creditcard',
  ]);
  // The same, written as several words ("one-time code", "cardNumber").
  const SECRET_PHRASES = ['onetime', 'password', 'passcode', 'securitycode', 'verificationcode', 'cardnumber', 'ccnumber'];
  const FIELDS = new Set(['input', 'textarea', 'select']);
  // Inputs that hold typed text; the others (checkboxes, buttons, files, dates) hold no secret.
  const TEXT_TYPES = new Set(['', 'text', 'tel', 'number', 'password', 'search']);
  const BOX_TYPES = new Set(['', 'text', 'tel', 'number', 'password']);
  // Split code boxes: at least this many short boxes side by side, each taking at most MAX_BOX_LENGTH.
  const MIN_BOXES = 4;
  const MAX_BOX_LENGTH = 4;

  // "cardNumber", "card_number", "Card number" -> ["card", "number"].
  const wordsOf = (text) => (text || '').replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase()
    .split(/[^a-z0-9]+/).filter(Boolean);

  /**
   * The rule, on what can be read of a field: whether its value is a secret.
   * @param {{tag: string, type?: string, autocomplete?: string, labels?: string[], textSecurity?: string,
   *   maxLength?: number, boxes?: number}} field
   *   labels: its name, id, aria-label, placeholder and label text; boxes: how many short boxes
   *   (itself included) stand side by side with it
   */
  function secretField({ tag, type = '', autocomplete = '', labels = [], textSecurity = 'none', maxLength = -1, boxes = 1 }) {
    if (!FIELDS.has(tag)) return false;
    if (tag === 'input' && type.toLowerCase() === 'password') return true;
    if (autocomplete.toLowerCase().split(/\s+/).some((token) => SECRET_AUTOCOMPLETE.has(token))) return true;
    if (tag === 'input' && !TEXT_TYPES.has(type.toLowerCase())) return false;
    if (textSecurity && textSecurity !== 'none') return true;
    for (const label of [...labels, autocomplete]) {
      const words = wordsOf(label);
      if (words.some((word) => SECRET_WORDS.has(word))) return true;
      const joined = words.join('');
      if (SECRET_PHRASES.some((phrase) => joined.includes(phrase))) return true;
    }
    return tag === 'input' && maxLength >= 1 && maxLength <= MAX_BOX_LENGTH && boxes >= MIN_BOXES;
  }

  const isBox = (element) => element.localName === 'input' && BOX_TYPES.has(element.type) &&
    element.maxLength >= 1 && element.maxLength <= MAX_BOX_LENGTH;

  // How many short boxes stand together with element: the inputs of its nearest ancestor (up to
  // three levels) that holds more than this one input.
  function boxesBeside(element) {
    if (!isBox(element)) return 1;
    let group = element.parentElement;
    for (let level = 0; group && level < 3; level++, group = group.parentElement) {
      const inputs = group.querySelectorAll('input');
      if (inputs.length > 1) return [...inputs].filter(isBox).length;
    }
    return 1;
  }

  function labelsOf(element) {
    const labels = ['name', 'id', 'aria-label', 'placeholder'].map((name) => element.getAttribute(name) || '');
    if (element.labels?.length) labels.push(element.labels[0].textContent || '');
    return labels;
  }

  const seenSecret = new WeakSet();

  /** @param {Element} element */
  function isProtected(element) {
    if (seenSecret.has(element)) return true;
    if (!FIELDS.has(element.localName)) return false;
    const field = /** @type {HTMLInputElement} */ (element);
    const secret = secretField({
      tag: element.localName,
      type: field.type,
      autocomplete: element.getAttribute('autocomplete') || '',
      labels: labelsOf(element),
      textSecurity: getComputedStyle(element).getPropertyValue('-webkit-text-security'),
      maxLength: field.maxLength,
      boxes: boxesBeside(element),
    });
    if (secret) seenSecret.add(element);
    return secret;
  }

  // A password field that the page turns into a text field ("show password") before the agent
  // looks at it is remembered too, from the moment this file is injected: in the document and in
  // the shadow roots it has then (closed ones too; web components often draw their own password
  // field and its toggle).
  function watchPasswordFields(doc) {
    const roots = globalThis.quorvaneTree.rootsOf(doc);
    const watch = new MutationObserver((records) => {
      for (const record of records) {
        if ((record.oldValue || '').toLowerCase() === 'password') seenSecret.add(/** @type {Element} */ (record.target));
      }
    });
    for (const root of roots) {
      for (const field of root.querySelectorAll('input[type="password" i]')) seenSecret.add(field);
      watch.observe(root, { subtree: true, attributes: true, attributeFilter: ['type'], attributeOldValue: true });
    }
  }

  // Whether a CSS selector tests the value attribute, CSS escapes and namespaces included.
  function testsValue(css) {
    const plain = css.replace(/\\([0-9a-f]{1,6})\s?/gi, (_, hex) => String.fromCodePoint(parseInt(hex, 16) || 0xfffd))
      .replace(/\\(.)/g, '$1');
    return /\[\s*(?:[-\w*]*\|)?value\s*(?:[~|^$*]?=|\])/i.test(plain);
  }

  /**
   * Refuses a selector that tests the value attribute when any root holds a protected field with
   * a value attribute (some pages keep it in step with what is typed).
   * @param {string} css @param {Array<Document | ShadowRoot>} roots
   */
  function refuseValueProbe(css, roots) {
    if (!css || !testsValue(css)) return;
    for (const root of roots) {
      for (const field of root.querySelectorAll('[value]')) {
        if (isProtected(field)) {
          throw new globalThis.quorvaneTree.PageError(
            'This page has protected fields, so a CSS selector may not test the value attribute; use a role, a name or other attributes.');
        }
      }
    }
  }

  if (typeof document !== 'undefined') watchPasswordFields(document);

  globalThis.quorvaneProtected = { isProtected, refuseValueProbe, secretField, testsValue };
})();
