// Element ref numbers in the service worker (extension/refs.js), against a mocked chrome.*: calls
// that overlap hold blocks that never share a number, an unused rest goes back while no later
// block was handed out, and a ref goes back to the document that gave it, or fails once that
// frame document has left the tab.
import { beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';

const tab = { frames: [] };
let session = {};
globalThis.chrome = {
  storage: {
    session: {
      get: async (keys) => Object.fromEntries(keys.filter((key) => key in session).map((key) => [key, structuredClone(session[key])])),
      set: async (values) => Object.assign(session, structuredClone(values)),
    },
  },
  webNavigation: {
    getFrame: async ({ frameId }) => tab.frames.find((frame) => frame.frameId === frameId) ?? null,
    getAllFrames: async () => tab.frames,
  },
};
const { documentOfRef, refsReady, reserveRefs, settleRefs } = await import('../../extension/refs.js');

describe('ref numbers', () => {
  beforeEach(() => {
    tab.frames = [{ frameId: 0, documentId: 'TOP1' }, { frameId: 7, documentId: 'FRAME1' }];
  });

  test('overlapping calls get disjoint blocks; an unused rest goes back only while it is the last', async () => {
    await refsReady();
    const first = reserveRefs('snapshot');
    const second = reserveRefs('click');
    assert.ok(second.from >= first.to);
    await settleRefs(first, first.from + 30, 1, undefined);
    await settleRefs(second, second.from, 1, undefined);
    const third = reserveRefs('click');
    assert.equal(third.from, second.from, 'the click gave nothing, so its block went back');
    await settleRefs(third, third.from + 2, 1, 'FRAME1');
    assert.equal(reserveRefs('click').from, third.from + 2);
    assert.deepEqual(session.refDocuments.TOP1.blocks, [[first.from, first.from + 30]]);
    assert.equal(session.refNext >= third.from + 2, true);
  });

  test('a ref goes to the document that gave it, and fails once that frame document is gone', async () => {
    await refsReady();
    const block = reserveRefs('snapshot');
    await settleRefs(block, block.from + 5, 1, 'FRAME2');
    const ref = `e${block.from + 1}`;
    tab.frames.push({ frameId: 8, documentId: 'FRAME2' });
    assert.equal(await documentOfRef(1, ref), 'FRAME2');
    assert.equal(await documentOfRef(2, ref), undefined, 'another tab: the page there refuses it');
    assert.equal(await documentOfRef(1, `e${block.from + 5}`), undefined, 'a number never given');
    tab.frames.pop();
    await assert.rejects(documentOfRef(1, ref), { message: `Unknown reference ${ref}: that element is no longer on the page. Take a new snapshot.` });
  });

  test('a ref of a top document that has gone is left to the page now in the tab', async () => {
    await refsReady();
    const block = reserveRefs('snapshot');
    await settleRefs(block, block.from + 1, 1, undefined);
    tab.frames = [{ frameId: 0, documentId: 'TOP2' }];
    assert.equal(await documentOfRef(1, `e${block.from}`), undefined);
  });
});
