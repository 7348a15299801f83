// Downloads that a space started. Which space started which download is kept in
// chrome.storage.session, so it survives worker stops: {"downloads": {downloadId: spaceId}}.
import { ToolError } from '../errors.js';
import { runInPage } from '../page_call.js';
import { serialized } from '../serial.js';
import { controlledSpace, managedTab } from './context.js';

const KEY = 'downloads';

async function owners() {
  return (await chrome.storage.session.get(KEY))[KEY] ?? {};
}

async function ownedDownload(context) {
  const space = controlledSpace(context);
  const { downloadId } = context.args;
  if ((await owners())[downloadId] !== space.id) {
    throw new ToolError(`Download ${downloadId} was not started by this space.`);
  }
  const [item] = await chrome.downloads.search({ id: downloadId });
  if (!item) throw new ToolError(`Download ${downloadId} is no longer in Chrome's download list.`);
  return item;
}

function statusOf(item) {
  const status = {
    downloadId: item.id,
    url: item.finalUrl || item.url,
    state: item.state,
    bytesReceived: item.bytesReceived,
    totalBytes: item.totalBytes >= 0 ? item.totalBytes : null,
    filename: item.filename ? item.filename.split(/[\\/]/).pop() : null,
    path: item.filename || null,
  };
  if (status.totalBytes) status.percent = Math.floor((100 * item.bytesReceived) / item.totalBytes);
  if (item.paused) status.paused = true;
  if (item.error) status.error = item.error;
  return status;
}

async function download_link(context) {
  const { space, tabId } = managedTab(context);
  const link = await runInPage(context, tabId, 'download_link', { target: { locator: context.args.locator } });
  context.call.throwIfEnded();
  const downloadId = await chrome.downloads.download({ url: link.url });
  // Two downloads that start together must not lose one owner: one update of the key at a time.
  await serialized(KEY, async () => {
    const known = await owners();
    known[downloadId] = space.id;
    await chrome.storage.session.set({ [KEY]: known });
  });
  const [item] = await chrome.downloads.search({ id: downloadId });
  return item ? statusOf(item) : { downloadId, url: link.url, state: 'in_progress' };
}

async function download_status(context) {
  return statusOf(await ownedDownload(context));
}

async function cancel_download(context) {
  const item = await ownedDownload(context);
  if (item.state !== 'in_progress') {
    throw new ToolError(`Download ${item.id} has already ${item.state === 'complete' ? 'completed' : 'stopped'}.`);
  }
  await chrome.downloads.cancel(item.id);
  const [after] = await chrome.downloads.search({ id: item.id });
  return statusOf(after ?? item);
}

export const DOWNLOAD_TOOLS = { download_link, download_status, cancel_download };
