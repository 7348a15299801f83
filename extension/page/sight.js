// The rules that decide whether a person could see a piece of text, on values a page's computed
// style gives (colours, clip, clip-path, sizes). Pure functions with no DOM: loaded into pages
// before page/snapshot.js as a classic script, and into Node for the unit table; it defines
// globalThis.quorvaneSight once.
(() => {
  if (globalThis.quorvaneSight) return;

  // Text whose colour differs from what is painted behind it by less than this contrast ratio
  // cannot be told from its background (1 is no difference; black on white is 21).
  const MIN_CONTRAST = 1.1;
  // Text smaller than MIN_FONT_PX CSS pixels, and boxes narrower than MIN_BOX_PX (the one-pixel box
  // of "visually hidden" text), show nothing a person can read.
  const MIN_FONT_PX = 1;
  const MIN_BOX_PX = 2;
  // A layer covers what lies beneath it from this alpha on.
  const OPAQUE_ALPHA = 0.9;

  /**
   * A computed CSS colour as [red, green, blue, alpha] (0..255, alpha 0..1), or null when it is
   * not written in rgb()/rgba() (a computed colour in another space is treated as unknown).
   * @param {string} text
   * @returns {number[] | null}
   */
  function parseColor(text) {
    const key = String(text ?? '');
    if (!colors.has(key)) {
      if (colors.size > 1000) colors.clear();
      colors.set(key, readColor(key));
    }
    return colors.get(key);
  }
  // A page uses few colours: each is read once.
  const colors = new Map();

  /** @param {string} text */
  function readColor(text) {
    const value = text.trim().toLowerCase();
    if (value === 'transparent') return [0, 0, 0, 0];
    const match = /^rgba?\(([^)]*)\)$/.exec(value);
    if (!match) return null;
    const parts = match[1].split(/[\s,/]+/).filter(Boolean);
    if (parts.length < 3) return null;
    const channel = (part) => (part.endsWith('%') ? (parseFloat(part) * 255) / 100 : parseFloat(part));
    const alphaOf = (part) => (part.endsWith('%') ? parseFloat(part) / 100 : parseFloat(part));
    const color = [channel(parts[0]), channel(parts[1]), channel(parts[2]), parts.length > 3 ? alphaOf(parts[3]) : 1];
    return color.some((number) => Number.isNaN(number)) ? null : color;
  }

  /**
   * `top` painted over the opaque `bottom`: an opaque colour.
   * @param {number[]} top @param {number[]} bottom
   */
  function over(top, bottom) {
    const alpha = top[3];
    return [0, 1, 2].map((index) => top[index] * alpha + bottom[index] * (1 - alpha)).concat(1);
  }

  /** @param {number[]} color */
  function luminance(color) {
    const [red, green, blue] = color.slice(0, 3).map((channel) => {
      const value = channel / 255;
      return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
  }

  /**
   * The contrast ratio of two opaque colours, 1 (none) to 21.
   * @param {number[]} first @param {number[]} second
   */
  function contrast(first, second) {
    const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
  }

  /**
   * Whether text of colour `text` (as computed, alpha included) shows on the opaque `background`.
   * @param {string} text @param {number[]} background
   */
  function showsOn(text, background) {
    const key = `${text}|${background.join(',')}`;
    if (!shows.has(key)) {
      if (shows.size > 1000) shows.clear();
      shows.set(key, contrastEnough(text, background));
    }
    return shows.get(key);
  }
  const shows = new Map();

  /** @param {string} text @param {number[]} background */
  function contrastEnough(text, background) {
    const color = parseColor(text);
    if (!color) return true;
    if (color[3] === 0) return false;
    return contrast(over(color, background), background) >= MIN_CONTRAST;
  }

  /** @param {string} text */
  const isTransparent = (text) => parseColor(text)?.[3] === 0;

  /** @param {string} text */
  const isOpaque = (text) => (parseColor(text)?.[3] ?? 0) >= OPAQUE_ALPHA;

  /**
   * A length of a computed clip() or clip-path shape: pixels, or a share of `size` for a
   * percentage; null for anything else.
   * @param {string} text @param {number} size
   */
  function length(text, size) {
    if (text.endsWith('%')) return (parseFloat(text) * size) / 100;
    if (text.endsWith('px') || /^-?[\d.]+$/.test(text)) return parseFloat(text);
    return null;
  }

  /**
   * Whether the computed `clip` of an absolutely positioned box leaves nothing of a box of
   * `width` x `height` (clip: rect(top, right, bottom, left); auto is the box's own edge).
   * @param {string} clip @param {number} width @param {number} height
   */
  function clipHidesAll(clip, width, height) {
    const match = /^rect\(([^)]*)\)$/.exec(String(clip ?? '').trim());
    if (!match) return false;
    const parts = match[1].split(/[\s,]+/).filter(Boolean);
    if (parts.length !== 4) return false;
    const [top, right, bottom, left] = parts.map((part, index) => {
      if (part === 'auto') return [0, width, height, 0][index];
      return length(part, 0);
    });
    if ([top, right, bottom, left].some((value) => value === null)) return false;
    return right - left < MIN_BOX_PX || bottom - top < MIN_BOX_PX;
  }

  /**
   * Whether a computed clip-path shape leaves nothing of a box of `width` x `height`: inset()
   * whose opposite insets meet, circle() or ellipse() of no radius, polygon() of no area.
   * Shapes it does not know (url(), path()) are taken to show their box.
   * @param {string} clipPath @param {number} width @param {number} height
   */
  function clipPathHidesAll(clipPath, width, height) {
    const value = String(clipPath ?? '').trim();
    const match = /^(inset|circle|ellipse|polygon)\((.*)\)/.exec(value);
    if (!match) return false;
    const [, shape, body] = match;
    if (shape === 'inset') {
      const parts = body.split(/\s+round\s+/)[0].split(/\s+/).filter(Boolean);
      const sizes = parts.map((part, index) => length(part, index % 2 === 0 ? height : width));
      if (sizes.length === 0 || sizes.some((size) => size === null)) return false;
      const [top, right = top, bottom = top, left = right] = sizes;
      return width - left - right < MIN_BOX_PX || height - top - bottom < MIN_BOX_PX;
    }
    if (shape === 'circle' || shape === 'ellipse') {
      const radii = body.split(/\s+at\s+/)[0].split(/\s+/).filter(Boolean);
      return radii.length > 0 && radii.some((radius) => length(radius, Math.min(width, height)) === 0);
    }
    const points = body.split(',').map((point) => point.trim().split(/\s+/).filter((part) => /\d/.test(part)));
    if (points.length < 3 || points.some((point) => point.length !== 2)) return false;
    const coords = points.map(([x, y]) => [length(x, width), length(y, height)]);
    if (coords.some(([x, y]) => x === null || y === null)) return false;
    let area = 0;
    for (let index = 0; index < coords.length; index++) {
      const [x1, y1] = coords[index];
      const [x2, y2] = coords[(index + 1) % coords.length];
      area += x1 * y2 - x2 * y1;
    }
    return Math.abs(area) / 2 < MIN_BOX_PX;
  }

  /** @param {string} fontSize */
  const fontTooSmall = (fontSize) => parseFloat(fontSize) < MIN_FONT_PX;

  /** @param {number} width @param {number} height */
  const boxTooSmall = (width, height) => width < MIN_BOX_PX || height < MIN_BOX_PX;

  globalThis.quorvaneSight = {
    parseColor, over, contrast, showsOn, isTransparent, isOpaque, clipHidesAll, clipPathHidesAll, fontTooSmall,
    boxTooSmall, WHITE: [255, 255, 255, 1],
  };
})();
