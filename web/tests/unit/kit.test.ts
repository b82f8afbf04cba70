import { describe, expect, it } from 'vitest';
import { placePopover } from '../../src/lib/ui/popover';
import { stepChoice } from '../../src/lib/ui/segmented';
import {
  CROP_SPECS, clampOffset, clampZoom, frameSize, outputFile, outputSize, scaleFor, sourceRect, wheelZoom, zoomAbout,
} from '../../src/lib/ui/crop';
import { badgeCount } from '../../src/lib/views/badge';
import { Ui } from '../../src/lib/state/ui.svelte';

describe('popover placement', () => {
  it('at the right edge ends 8 px inside the window', () => {
    const p = placePopover(1270, 100, 'top', 260, 200, 1280, 800, 30);
    expect(p.left + 260).toBe(1280 - 8);
    expect(p.top).toBe(100);
  });
  it('anchored at the bottom near the top stays below the title bar', () => {
    expect(placePopover(100, 50, 'bottom', 224, 300, 1280, 800, 30).top).toBe(38);
    expect(placePopover(100, 50, 'bottom', 224, 300, 1280, 800, 0).top).toBe(8);
  });
  it('keeps the bottom 8 px inside and the left at least 8', () => {
    expect(placePopover(-20, 790, 'top', 200, 100, 1280, 800, 30)).toEqual({ left: 8, top: 692 });
    expect(placePopover(300, 500, 'bottom', 200, 100, 1280, 800, 30)).toEqual({ left: 300, top: 400 });
  });
});

describe('segmented choice', () => {
  const opts = [{}, { locked: true }, { disabled: true }, {}];
  it.each([
    [0, 1, 3],
    [3, 1, 0],
    [0, -1, 3],
    [3, -1, 0],
  ] as const)('from %i by %i goes to %i, past locked and disabled ones', (from, step, to) => {
    expect(stepChoice(opts, from, step)).toBe(to);
  });
  it('stays put when nothing else can be chosen', () => {
    expect(stepChoice([{}, { locked: true }], 0, 1)).toBe(0);
  });
});

describe('crop geometry', () => {
  const image = { width: 1000, height: 500 };
  const round = CROP_SPECS.avatar;
  const frame = frameSize(400, round);

  it('sizes the frame by kind', () => {
    expect(frame).toEqual({ width: 256, height: 256, stageHeight: 320 });
    expect(frameSize(300, round).width).toBe(236);
    expect(frameSize(600, CROP_SPECS.banner)).toEqual({ width: 560, height: 160, stageHeight: 256 });
  });

  it('clamps the zoom to 1..4', () => {
    expect([clampZoom(0.5), clampZoom(1.5), clampZoom(9), clampZoom(NaN)]).toEqual([1, 1.5, 4, 1]);
    expect(wheelZoom(1, 500)).toBe(1);
    expect(wheelZoom(4, -500)).toBe(4);
    expect(wheelZoom(2, -100)).toBeCloseTo(2 * Math.exp(0.15));
  });

  it('never lets the image uncover the frame', () => {
    for (const zoom of [1, 2.5, 4]) {
      const s = scaleFor(image, frame, zoom);
      for (const o of [{ x: 1e6, y: -1e6 }, { x: -1e6, y: 1e6 }, { x: 3, y: 4 }]) {
        const c = clampOffset(o, image, frame, s);
        expect(Math.abs(c.x)).toBeLessThanOrEqual((image.width * s - frame.width) / 2);
        expect(Math.abs(c.y)).toBeLessThanOrEqual((image.height * s - frame.height) / 2 + 1e-9);
        const r = sourceRect(image, frame, s, c);
        expect(r.x).toBeGreaterThanOrEqual(0);
        expect(r.y).toBeGreaterThanOrEqual(0);
        expect(r.x + r.width).toBeLessThanOrEqual(image.width + 1e-9);
        expect(r.y + r.height).toBeLessThanOrEqual(image.height + 1e-9);
      }
    }
    // At zoom 1 the short side exactly fills the frame: no vertical play at all.
    expect(clampOffset({ x: 0, y: 50 }, image, frame, scaleFor(image, frame, 1)).y).toBe(0);
  });

  it('zooms about the pointer: the image point under it stays put', () => {
    const at = { x: 60, y: -40 };
    const z0 = 2;
    const o0 = { x: 10, y: 5 };
    const s0 = scaleFor(image, frame, z0);
    const { zoom, offset } = zoomAbout(o0, z0, 3, at, image, frame);
    const s1 = scaleFor(image, frame, zoom);
    // Image coordinates of the pointer before and after.
    const before = { x: (at.x - o0.x) / s0, y: (at.y - o0.y) / s0 };
    const after = { x: (at.x - offset.x) / s1, y: (at.y - offset.y) / s1 };
    expect(after.x).toBeCloseTo(before.x);
    expect(after.y).toBeCloseTo(before.y);
  });

  it.each([
    // image, zoom, offset → source rectangle
    [{ width: 1000, height: 500 }, 1, { x: 0, y: 0 }, { x: 250, y: 0, width: 500, height: 500 }],
    [{ width: 1000, height: 500 }, 2, { x: 0, y: 0 }, { x: 375, y: 125, width: 250, height: 250 }],
    [{ width: 1000, height: 500 }, 1, { x: 128, y: 0 }, { x: 0, y: 0, width: 500, height: 500 }],
    [{ width: 1000, height: 500 }, 1, { x: -128, y: 0 }, { x: 500, y: 0, width: 500, height: 500 }],
    [{ width: 400, height: 400 }, 1, { x: 0, y: 0 }, { x: 0, y: 0, width: 400, height: 400 }],
  ])('source rectangle of %o at zoom %d, offset %o', (img, zoom, o, want) => {
    const s = scaleFor(img, frame, zoom);
    const r = sourceRect(img, frame, s, clampOffset(o, img, frame, s));
    for (const k of ['x', 'y', 'width', 'height'] as const) expect(r[k]).toBeCloseTo(want[k]);
  });

  it('sizes the output by the kind and the source', () => {
    expect(outputSize({ x: 0, y: 0, width: 2000, height: 2000 }, round)).toEqual({ width: 512, height: 512 });
    expect(outputSize({ x: 0, y: 0, width: 100.4, height: 100.4 }, round)).toEqual({ width: 100, height: 100 });
    expect(outputSize({ x: 0, y: 0, width: 0.2, height: 0.1 }, CROP_SPECS.banner)).toEqual({ width: 1, height: 1 });
    expect(outputSize({ x: 0, y: 0, width: 3000, height: 857 }, CROP_SPECS['guild-banner'])).toEqual({ width: 1400, height: 400 });
  });

  it('names the file after the kind and what the encoder produced', () => {
    expect(outputFile(new Blob(['x'], { type: 'image/webp' }), 'avatar')).toMatchObject({ name: 'avatar.webp', type: 'image/webp' });
    expect(outputFile(new Blob(['x'], { type: 'image/png' }), 'guild-banner')).toMatchObject({ name: 'guild-banner.png', type: 'image/png' });
  });
});

it('writes counts above 99 as 99+', () => {
  expect([badgeCount(1), badgeCount(99), badgeCount(100), badgeCount(5000)]).toEqual(['1', '99', '99+', '99+']);
});

describe('confirm', () => {
  it('a second request answers the first with false', async () => {
    const ui = new Ui();
    const first = ui.confirm('a', 'b', 'c');
    const second = ui.confirm('d', 'e', 'f', true);
    expect(await first).toBe(false);
    expect(ui.confirmRequest).toMatchObject({ title: 'd', danger: true });
    ui.confirmRequest!.resolve(true);
    expect(await second).toBe(true);
    expect(ui.confirmRequest).toBeNull();
  });
});
