// The toolbar button shows the connection state: a badge and a tooltip.

/** @type {Record<string, {text: string, color: string, title: string}>} */
const LOOKS = {
  connected: { text: '', color: '#1a7f37', title: 'Connected to the connector.' },
  connecting: { text: '…', color: '#6e7781', title: 'Connecting to the connector…' },
  retrying: { text: '!', color: '#bf8700', title: 'Not connected; trying again.' },
  blocked: { text: 'OFF', color: '#cf222e', title: 'Not connected: another Chrome profile may already be connected.' },
  mismatch: { text: 'VER', color: '#cf222e', title: 'The connector and the extension are of different versions.' },
};

/** @param {{state: string, lastError: string|null}} status */
export function showConnectionState(status) {
  const look = LOOKS[status.state] ?? LOOKS.retrying;
  const title = status.lastError && status.state !== 'connected'
    ? `Chrome Quorvane: ${look.title}\n${status.lastError}`
    : `Chrome Quorvane: ${look.title}`;
  Promise.all([
    chrome.action.setBadgeText({ text: look.text }),
    chrome.action.setBadgeBackgroundColor({ color: look.color }),
    chrome.action.setTitle({ title }),
  ]).catch(() => {});
}
