// Downloads that a space started. Which space started which download is kept in
// chrome.storage.session, so it survives worker stops: {"downloads": {downloadId: spaceId}}.
import { ToolError, runInPage } from '../tabs.js';
import { controlledSpace, managedTab } from './context.js';

const KEY = 'downloads';

async function owners() {
  return (await chrome.storage.session.get(KEY))[KEY] ?? {};
}

async function ownedDownload(context) {
  const space = await controlledSpace(context);
  const { downloadId } = context.args;
  if ((await owners())[downloadId] !== space.id) {
    throw new ToolError(`Download ${downloadId} was not started by this space.`);
  }
  const [item] = await chrome.downloads.search({ id: downloadId });
  if (!item) throw new ToolError(`Download ${downloadId} is no longer in Chrome's download list.`);
  return item;
}

function describe(item) {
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
  const { space, tabId } = await managedTab(context);
  const link = await runInPage(tabId, 'link', { target: { locator: context.args.locator } });
  const downloadId = await chrome.downloads.download({ url: link.url });
  const known = await owners();
  known[downloadId] = space.id;
  await chrome.storage.session.set({ [KEY]: known });
  const [item] = await chrome.downloads.search({ id: downloadId });
  return item ? describe(item) : { downloadId, url: link.url, state: 'in_progress' };
}

async function download_status(context) {
  return describe(await ownedDownload(context));
}

async function cancel_download(context) {
  const item = await ownedDownload(context);
  if (item.state !== 'in_progress') {
    throw new ToolError(`Download ${item.id} has already ${item.state === 'complete' ? 'completed' : 'stopped'}.`);
  }
  await chrome.downloads.cancel(item.id);
  const [after] = await chrome.downloads.search({ id: item.id });
  return describe(after ?? item);
}

export const DOWNLOAD_TOOLS = { download_link, download_status, cancel_download };
