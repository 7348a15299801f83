// screenshot: a JPEG of what the tab shows, taken only when it is already the selected tab of its
// window (capturing never switches tabs or windows), and small enough for one frame.
import { ToolError, sleep } from '../tabs.js';
import { managedTab } from './context.js';

const QUALITIES = [70, 50, 35, 20];
const MAX_BASE64 = 200000;
const NOT_ACTIVE = 'The tab is not the selected tab of its window, and screenshots never switch tabs or windows. ' +
  'To get one, create a space with create_space and separateWindow set to true: its tab is selected in its ' +
  'own window and can be captured. Or ask the user to click this tab (in the tab group of the space) so that ' +
  'it is the one shown in its window, then try again.';

// chrome.tabs.captureVisibleTab allows two captures a second; calls are spaced accordingly.
let lastCapture = 0;

async function screenshot(context) {
  const { tabId } = await managedTab(context);
  const tab = await chrome.tabs.get(tabId);
  if (!/^https?:/.test(tab.url || '')) throw new ToolError('Only HTTP and HTTPS pages can be captured.');
  if (!tab.active) throw new ToolError(NOT_ACTIVE);
  for (const quality of QUALITIES) {
    await sleep(Math.max(0, lastCapture + 550 - Date.now()), context.signal);
    lastCapture = Date.now();
    const dataUrl = await chrome.tabs.captureVisibleTab(tab.windowId, { format: 'jpeg', quality });
    const jpeg = dataUrl.slice(dataUrl.indexOf(',') + 1);
    if (jpeg.length <= MAX_BASE64) return { tabId: tab.id, jpeg };
  }
  throw new ToolError('The screenshot is too large to send.');
}

export const SCREENSHOT_TOOLS = { screenshot };
