// screenshot: a JPEG of what the tab shows, taken only while it is the selected tab of its window
// (capturing never switches tabs or windows), and small enough for one frame. Chrome captures
// whatever tab its window shows at that moment, so the tab is checked right before and right
// after every capture, and a capture of anything else is thrown away.
import { ToolError } from '../errors.js';
import { serialized } from '../serial.js';
import { sleep } from '../tabs.js';
import { managedTab } from './context.js';

const QUALITIES = [70, 50, 35, 20];
const MAX_BASE64 = 200000;
const NOT_ACTIVE = 'The tab is not the selected tab of its window, and screenshots never switch tabs or windows. ' +
  'To get one, create a space with create_space and separateWindow set to true: its tab is selected in its ' +
  'own window and can be captured. Or ask the user to click this tab (in the tab group of the space) so that ' +
  'it is the one shown in its window, then try again.';
const SWITCHED = 'The tab stopped being the selected tab of its window while it was captured, so the image was ' +
  'discarded. Try again once it is selected.';

// chrome.tabs.captureVisibleTab allows two captures a second: captures, of every call, take turns
// and are spaced accordingly.
const CAPTURE_GAP_MS = 550;
let lastCapture = 0;

// The tab, when it is the selected tab of its window and shows an HTTP(S) page; else null.
async function shownTab(tabId, windowId) {
  const [selected] = await chrome.tabs.query({ active: true, windowId });
  if (!selected || selected.id !== tabId || !/^https?:/.test(selected.url || '')) return null;
  return selected;
}

async function screenshot(context) {
  const { tabId } = managedTab(context);
  const tab = await chrome.tabs.get(tabId);
  if (!/^https?:/.test(tab.url || '')) throw new ToolError('Only HTTP and HTTPS pages can be captured.');
  if (!tab.active) throw new ToolError(NOT_ACTIVE);
  for (const quality of QUALITIES) {
    const jpeg = await serialized('capture', async () => {
      await sleep(Math.max(0, lastCapture + CAPTURE_GAP_MS - Date.now()), context.signal);
      if (!(await shownTab(tabId, tab.windowId))) throw new ToolError(NOT_ACTIVE);
      context.call.throwIfEnded();
      lastCapture = Date.now();
      const dataUrl = await chrome.tabs.captureVisibleTab(tab.windowId, { format: 'jpeg', quality });
      lastCapture = Date.now();
      if (!(await shownTab(tabId, tab.windowId))) throw new ToolError(SWITCHED);
      return dataUrl.slice(dataUrl.indexOf(',') + 1);
    });
    if (jpeg.length <= MAX_BASE64) return { tabId, jpeg };
  }
  throw new ToolError('The screenshot is too large to send.');
}

export const SCREENSHOT_TOOLS = { screenshot };
