// Cross-origin frames read beside the top document's snapshot (extension/frame_snapshots.js):
// which frames are read ahead, and that a frame's snapshot read ahead is used only when it fits
// the share of the budget the frame is given, while the reads the snapshot did not need end
// before the call answers.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

const { otherOriginDocuments, readingAhead } = await import('../../extension/frame_snapshots.js');

describe('frames read ahead', () => {
  test('only frames of another origin than their parent are read ahead', () => {
    const frames = [
      { documentId: 'TOP', path: '0', url: 'http://a.test/form' },
      { documentId: 'SAME', path: '0.1', url: 'http://a.test/inner' },
      { documentId: 'OTHER', path: '0.2', url: 'http://b.test/frame' },
      { documentId: 'NESTED_SAME', path: '0.2.1', url: 'http://b.test/deeper' },
      { documentId: 'NESTED_OTHER', path: '0.2.2', url: 'http://a.test/back' },
      { documentId: 'BLANK', path: '0.3', url: 'about:blank' },
      { documentId: 'OPAQUE', path: '0.4', url: 'data:text/html,x' },
      { documentId: 'NO_PATH', url: 'http://c.test/' },
    ];
    assert.deepEqual(otherOriginDocuments(frames), ['OTHER', 'NESTED_OTHER', 'OPAQUE']);
  });

  test('a read ahead that fits is used, one that does not is read again within its share, the rest ends first', async () => {
    const reads = [];
    let finishUnused;
    const read = (documentId, budget) => {
      reads.push([documentId, budget]);
      if (documentId === 'UNUSED' && budget > 1000) return new Promise((resolve) => { finishUnused = resolve; });
      return Promise.resolve({ text: documentId === 'BIG' ? 'x'.repeat(5000) : 'small' });
    };
    const frames = Promise.resolve([
      { documentId: 'TOP', path: '0', url: 'http://a.test/' },
      { documentId: 'SMALL', path: '0.1', url: 'http://b.test/' },
      { documentId: 'BIG', path: '0.2', url: 'http://c.test/' },
      { documentId: 'UNUSED', path: '0.3', url: 'http://d.test/' },
    ]);
    const reader = readingAhead(frames, read, Date.now());
    assert.deepEqual(await reader('SMALL', 3000, 1000), { text: 'small' });
    assert.equal((await reader('BIG', 3000, 1000)).text.length, 5000);
    assert.deepEqual(reads.map(([documentId]) => documentId), ['SMALL', 'BIG', 'UNUSED', 'BIG']);
    assert.equal(reads[3][1], 3000);
    let settled = false;
    const settling = reader.settle().then(() => { settled = true; });
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.equal(settled, false);
    finishUnused({ text: 'late' });
    await settling;
  });
});
