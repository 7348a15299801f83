// Reads a snapshot as an agent does: its text, with each control on a line of its own,
// "role ref[ state]: name" ("textbox e13 value=\"Ada\": Name", "checkbox e14 checked: Remember
// me", "combobox e15 value=\"France\" options=[\"France\",\"Japan\"]: Country").
const CONTROL = /^([a-z][a-z-]*) (e[1-9]\d*)(?=$| |:)/;

// The JSON value at text[at] (a string or an array), and where it ends.
function jsonAt(text, at) {
  let depth = 0;
  let inString = false;
  for (let index = at; index < text.length; index++) {
    const char = text[index];
    if (inString) {
      if (char === '\\') index++;
      else if (char === '"') {
        inString = false;
        if (depth === 0) return [JSON.parse(text.slice(at, index + 1)), index + 1];
      }
    } else if (char === '"') inString = true;
    else if (char === '[') depth++;
    else if (char === ']' && --depth === 0) return [JSON.parse(text.slice(at, index + 1)), index + 1];
  }
  throw new Error(`unterminated value in ${text}`);
}

/** One control line as an object ({role, ref, name, value?, checked?, ...}), or null for text. */
export function parseControl(line) {
  const head = CONTROL.exec(line);
  if (!head) return null;
  const control = { role: head[1], ref: head[2], name: '' };
  let at = head[0].length;
  while (at < line.length) {
    if (line.startsWith(': ', at)) {
      control.name = line.slice(at + 2);
      break;
    }
    const word = /^ ([a-zA-Z]+)(=?)/.exec(line.slice(at));
    if (!word) return null;
    at += word[0].length;
    if (!word[2]) {
      control[word[1]] = true;
      continue;
    }
    if (line[at] === '"' || line[at] === '[') {
      [control[word[1]], at] = jsonAt(line, at);
    } else {
      const number = /^\d+/.exec(line.slice(at))?.[0] ?? '';
      control[word[1]] = Number(number);
      at += number.length;
    }
  }
  return control;
}

/**
 * The controls of a snapshot (or of a snapshot_region's answer), in order: the top document's,
 * then each frame's with its `frame` path.
 */
export function controlsOf(snapshot) {
  const documents = [{ frame: undefined, text: snapshot.text ?? '' }, ...(snapshot.frames ?? []).map((frame) => ({ frame: frame.frame, text: frame.text ?? '' }))];
  const controls = [];
  for (const { frame, text } of documents) {
    for (const line of text.split('\n')) {
      const control = parseControl(line);
      if (control) controls.push(frame === undefined ? control : { ...control, frame });
    }
  }
  return controls;
}

/** The text lines of a snapshot's text, without its control lines. */
export const textLinesOf = (text) => text.split('\n').filter((line) => !parseControl(line));
