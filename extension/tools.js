// The browser commands of the extension: one table from command name to handler, put together
// from the tool families in tools/. Each handler takes the request context
// {args, agentId, signal, deadline, call, book, session} (tools/context.js) and returns the result
// value or throws a ToolError whose message the agent sees unchanged. Tools reach pages only
// through page_call.js.
import { DOWNLOAD_TOOLS } from './tools/downloads.js';
import { EXTENSION_TOOLS } from './tools/extensions.js';
import { FILE_TOOLS } from './tools/file_tools.js';
import { PAGE_TOOLS } from './tools/page_tools.js';
import { SAVED_STEP_TOOLS } from './tools/saved_steps.js';
import { SCREENSHOT_TOOLS } from './tools/screenshot.js';
import { SPACE_TOOLS } from './tools/spaces.js';
import { STEP_TOOLS } from './tools/steps.js';
import { TAB_TOOLS } from './tools/tabs.js';

const EXTENSION_VERSION = chrome.runtime.getManifest().version;

// The connector sends inspect_extension_popups as this command; the tool keeps its own name in
// the list of supported tools.
const BACKGROUND_INSPECTION = 'inspect_extensions_background';
const catalogName = (command) => (command === BACKGROUND_INSPECTION ? 'inspect_extension_popups' : command);

// The caller's own requests only: other agents' request ids and commands are theirs.
async function connection_info({ session, agentId }) {
  return {
    extensionVersion: EXTENSION_VERSION,
    connectorVersion: session.connectorVersion,
    tools: TOOL_NAMES,
    activeRequests: session.activeRequests(agentId),
    cancelledRequests: session.cancelledRequests(agentId),
  };
}

export const TOOLS = {
  connection_info,
  ...SPACE_TOOLS,
  ...TAB_TOOLS,
  ...PAGE_TOOLS,
  ...STEP_TOOLS,
  ...SAVED_STEP_TOOLS,
  ...FILE_TOOLS,
  ...DOWNLOAD_TOOLS,
  ...EXTENSION_TOOLS,
  ...SCREENSHOT_TOOLS,
};
export const TOOL_NAMES = Object.keys(TOOLS).map(catalogName);
