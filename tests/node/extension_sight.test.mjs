// The rules that decide whether a person could see a piece of page text, in Node, on the values a
// page's computed style gives: colour contrast against what is painted behind the text, and the
// clip and clip-path shapes that leave nothing of a box.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import '../../extension/page/sight.js';

const { parseColor, showsOn, clipHidesAll, clipPathHidesAll, fontTooSmall, boxTooSmall, WHITE } = globalThis.quorvaneSight;
const NAVY = [18, 52, 86, 1];

describe('colour contrast', () => {
  // [text colour as computed, opaque colour behind it, shows]
  const cases = [
    ['rgb(34, 34, 34)', WHITE, true],
    ['rgb(255, 255, 255)', WHITE, false],
    ['rgb(254, 254, 254)', WHITE, false],
    ['rgb(240, 240, 240)', WHITE, true],
    ['rgba(0, 0, 0, 0)', WHITE, false],
    ['rgba(0, 0, 0, 0.02)', WHITE, false],
    ['rgba(0, 0, 0, 0.5)', WHITE, true],
    ['rgb(18, 52, 86)', NAVY, false],
    ['rgb(255, 255, 255)', NAVY, true],
    ['rgb(18 52 86 / 100%)', NAVY, false],
    ['oklch(0.5 0.1 200)', WHITE, true],
  ];
  for (const [text, background, shows] of cases) {
    test(`${text} on rgb(${background.slice(0, 3).join(', ')}) ${shows ? 'shows' : 'does not show'}`, () => {
      assert.equal(showsOn(text, background), shows);
    });
  }

  test('colours are read from rgb() and rgba(), and transparent', () => {
    assert.deepEqual(parseColor('rgba(1, 2, 3, 0.5)'), [1, 2, 3, 0.5]);
    assert.deepEqual(parseColor('transparent'), [0, 0, 0, 0]);
    assert.equal(parseColor('color(display-p3 1 0 0)'), null);
  });
});

describe('clipping', () => {
  // [clip, width, height, hides everything]
  const clips = [
    ['rect(0px, 0px, 0px, 0px)', 100, 20, true],
    ['rect(0px 0px 0px 0px)', 100, 20, true],
    ['rect(1px, 1px, 1px, 1px)', 1, 1, true],
    ['rect(0px, 100px, 20px, 0px)', 100, 20, false],
    ['rect(auto, auto, auto, auto)', 100, 20, false],
    ['rect(auto, auto, 0px, auto)', 100, 20, true],
    ['auto', 100, 20, false],
  ];
  for (const [clip, width, height, hides] of clips) {
    test(`clip ${clip} on ${width}x${height} ${hides ? 'hides' : 'shows'} it`, () => {
      assert.equal(clipHidesAll(clip, width, height), hides);
    });
  }

  const paths = [
    ['inset(50%)', 100, 20, true],
    ['inset(100%)', 100, 20, true],
    ['inset(10px 20px)', 100, 40, false],
    ['inset(0px 50px)', 100, 40, true],
    ['inset(10% round 5px)', 100, 40, false],
    ['circle(0px at 50% 50%)', 100, 40, true],
    ['circle(10px at 50% 50%)', 100, 40, false],
    ['ellipse(0px 0px at 50% 50%)', 100, 40, true],
    ['polygon(0px 0px, 0px 0px, 0px 0px)', 100, 40, true],
    ['polygon(0% 0%, 100% 0%, 100% 100%)', 100, 40, false],
    ['url("#mask")', 100, 40, false],
    ['none', 100, 40, false],
  ];
  for (const [clipPath, width, height, hides] of paths) {
    test(`clip-path ${clipPath} on ${width}x${height} ${hides ? 'hides' : 'shows'} it`, () => {
      assert.equal(clipPathHidesAll(clipPath, width, height), hides);
    });
  }

  test('no size: a font under one pixel, a box under two pixels', () => {
    assert.deepEqual(['0px', '0.5px', '1px', '16px'].map(fontTooSmall), [true, true, false, false]);
    assert.deepEqual([[1, 1], [0, 30], [2, 2], [300, 20]].map(([w, h]) => boxTooSmall(w, h)), [true, true, false, false]);
  });
});
