// attach_file: the page receives the supplied bytes in the file input, as if chosen by the user.
import { runInPage } from '../page_call.js';
import { managedTab } from './context.js';

const TYPES = {
  txt: 'text/plain', csv: 'text/csv', json: 'application/json', html: 'text/html', xml: 'application/xml',
  pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif',
  svg: 'image/svg+xml', webp: 'image/webp', zip: 'application/zip', md: 'text/markdown',
};

// The given type, else one known from the file name's extension, else none (as a browser does).
function typeOf(filename, mime) {
  if (mime !== undefined) return mime;
  const extension = filename.includes('.') ? filename.slice(filename.lastIndexOf('.') + 1).toLowerCase() : '';
  return TYPES[extension] ?? '';
}

async function attach_file(context) {
  const { tabId } = managedTab(context);
  const { locator, filename, base64, mime } = context.args;
  return runInPage(context, tabId, 'attach_file', { target: { locator }, filename, base64, mime: typeOf(filename, mime) });
}

export const FILE_TOOLS = { attach_file };
