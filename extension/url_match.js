// Addresses compare as the browser reads them: "https://a.test" and "https://A.test:443/" name the
// same page. An address that does not parse compares as its text.

/** @param {string} url */
export function normalizedUrl(url) {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

/** @param {string|undefined} a @param {string|undefined} b */
export function sameUrl(a, b) {
  return normalizedUrl(a ?? '') === normalizedUrl(b ?? '');
}
