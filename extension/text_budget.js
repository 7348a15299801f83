// Cutting page-derived text so that it stays well formed and within a byte budget. Loaded both into
// pages (before page_agent.js, as a classic script) and into the service worker (imported for its
// effect); it defines globalThis.quorvaneText once.
//
// Sizes are counted as the bytes of the string's JSON text (quotes excluded) in UTF-8, as the
// connector writes it: control characters escape to six bytes (two for \b \t \n \f \r), quote and
// backslash to two.
(() => {
  if (globalThis.quorvaneText) return;

  /** JSON-text bytes of one code point starting at `index` of `text`; and its length in units. */
  function unitCost(text, index) {
    const unit = text.charCodeAt(index);
    if (unit < 0x20) return [unit === 8 || unit === 9 || unit === 10 || unit === 12 || unit === 13 ? 2 : 6, 1];
    if (unit === 0x22 || unit === 0x5c) return [2, 1];
    if (unit < 0x80) return [1, 1];
    if (unit < 0x800) return [2, 1];
    if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      const next = text.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) return [4, 2];
    }
    return [3, 1]; // also a lone surrogate, which becomes U+FFFD (three bytes)
  }

  /** @param {string} text */
  function jsonBytes(text) {
    let bytes = 0;
    for (let index = 0; index < text.length;) {
      const [cost, units] = unitCost(text, index);
      bytes += cost;
      index += units;
    }
    return bytes;
  }

  /**
   * The longest whole-code-point prefix of `text` within `maxUnits` UTF-16 units and `maxBytes`
   * JSON bytes, made well formed. Returns [text, cut], where cut tells whether anything was dropped.
   * @param {string} text @param {{maxUnits?: number, maxBytes?: number}} limits
   * @returns {[string, boolean]}
   */
  function cut(text, { maxUnits = Infinity, maxBytes = Infinity } = {}) {
    const whole = String(text ?? '');
    let bytes = 0;
    let index = 0;
    while (index < whole.length) {
      const [cost, units] = unitCost(whole, index);
      if (index + units > maxUnits || bytes + cost > maxBytes) break;
      bytes += cost;
      index += units;
    }
    const kept = index < whole.length ? whole.slice(0, index) : whole;
    return [kept.toWellFormed(), index < whole.length];
  }

  /**
   * A pool of JSON bytes that several texts share: each take() keeps what still fits (and within
   * its own limits), and `truncated` tells whether any take() dropped something.
   * @param {number} totalBytes
   */
  function pool(totalBytes) {
    let left = totalBytes;
    const shared = {
      truncated: false,
      get left() {
        return left;
      },
      /** @param {string} text @param {{maxUnits?: number, maxBytes?: number}} [limits] */
      take(text, { maxUnits = Infinity, maxBytes = Infinity } = {}) {
        const [kept, wasCut] = cut(text, { maxUnits, maxBytes: Math.min(maxBytes, left) });
        left -= jsonBytes(kept);
        if (wasCut) shared.truncated = true;
        return kept;
      },
    };
    return shared;
  }

  globalThis.quorvaneText = { jsonBytes, cut, pool };
})();
