// The failures a call can meet, one type per kind, each with the sentence the agent reads. Code
// that must tell them apart (a wait that retries only while a page loads, a step run that stops
// when its call ended) checks the type, never the text.

/** A failure whose message the agent reads unchanged. */
export class ToolError extends Error {}

/** The call ended before it was done: cancelled, past its time limit, its connector gone, or its
 * space taken back by the user. Nothing of it acts afterwards. */
export class CallEnded extends ToolError {}

/** The page shows a JavaScript dialog, which stops its scripts until a person answers it. */
export class DialogOpen extends ToolError {}

/** The action was carried out, and the page then opened a dialog: the agent must not repeat it. */
export class ActedThenDialog extends ToolError {}

/** The page's own answer: a selector that is not valid, an element that is not there, ... */
export class PageRefusal extends ToolError {}

/** The tab is gone. */
export class TabGone extends ToolError {}

/** A document named by its id is no longer in the tab. */
export class DocumentGone extends ToolError {}

/** The page is between documents (a navigation is under way): asking again shortly may work. */
export class PageNavigating extends ToolError {}

/** Chrome does not let extensions read or act on this page. */
export class PageNotScriptable extends ToolError {}

/** The user is dragging a tab, and Chrome refuses tab edits until the drag ends. */
export class TabsBusy extends ToolError {}

// Chrome's texts for the common failures, and the sentence each becomes.
/** @type {Array<[RegExp, typeof ToolError, string]>} */
const CHROME_FAILURES = [
  [/^No tab with id|^Tab \d+ not found|tab was closed/i, TabGone, 'The tab was closed.'],
  [/Tabs cannot be edited right now/i, TabsBusy,
    'Chrome does not allow tab changes while a tab is being dragged; try again in a moment.'],
  [/extensions gallery cannot be scripted|Cannot access a chrome|Cannot access contents of|cannot be scripted|chrome-extension:\/\/|Missing host permission/i,
    PageNotScriptable,
    'Chrome does not let extensions read or act on this page (a browser page, the Chrome Web Store, or a site ' +
    'withheld under Chrome\'s site access settings for this extension).'],
  [/No frame with id|Frame with ID \d+ was removed|frame was removed|showing error page|No document with id|The document is not/i,
    PageNavigating, 'The page changed while the call ran (a navigation was under way).'],
];

/**
 * The error to give the agent for any failure: a ToolError as it is, a known Chrome text as its
 * sentence, anything else prefixed so that it reads as the browser's.
 * @param {unknown} error
 * @returns {ToolError}
 */
export function toToolError(error) {
  if (error instanceof ToolError) return error;
  const message = error instanceof Error ? error.message : String(error);
  for (const [pattern, Type, sentence] of CHROME_FAILURES) {
    if (pattern.test(message)) return new Type(sentence);
  }
  return new ToolError(`The browser failed: ${message}`);
}
