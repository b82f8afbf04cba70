// The crop frame's geometry: the image always covers the frame, zoom 1 to 4.

export type CropKind = 'avatar' | 'banner' | 'icon' | 'guild-banner';

export interface CropSpec {
  round: boolean;
  aspect: number;
  output: number;
}

export const CROP_SPECS: Record<CropKind, CropSpec> = {
  avatar: { round: true, aspect: 1, output: 512 },
  icon: { round: true, aspect: 1, output: 512 },
  banner: { round: false, aspect: 3.5, output: 1400 },
  'guild-banner': { round: false, aspect: 3.5, output: 1400 },
};

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export interface Size {
  width: number;
  height: number;
}

export interface Offset {
  x: number;
  y: number;
}

export function frameSize(stageWidth: number, spec: CropSpec): Size & { stageHeight: number } {
  const width = spec.round ? Math.min(stageWidth - 64, 256) : stageWidth - 40;
  const height = width / spec.aspect;
  return { width, height, stageHeight: height + (spec.round ? 64 : 96) };
}

export function clampZoom(z: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(z) ? z : MIN_ZOOM));
}

export function scaleFor(image: Size, frame: Size, zoom: number): number {
  return Math.max(frame.width / image.width, frame.height / image.height) * clampZoom(zoom);
}

export function clampOffset(o: Offset, image: Size, frame: Size, scale: number): Offset {
  const mx = Math.max(0, (image.width * scale - frame.width) / 2);
  const my = Math.max(0, (image.height * scale - frame.height) / 2);
  return { x: Math.min(mx, Math.max(-mx, o.x)), y: Math.min(my, Math.max(-my, o.y)) };
}

// New zoom and offset after zooming about a point given relative to the frame's centre:
// the image point under it stays under it (before clamping).
export function zoomAbout(o: Offset, zoom: number, nextZoom: number, at: Offset, image: Size, frame: Size): { zoom: number; offset: Offset } {
  const z = clampZoom(nextZoom);
  const ratio = scaleFor(image, frame, z) / scaleFor(image, frame, zoom);
  const moved = { x: at.x - (at.x - o.x) * ratio, y: at.y - (at.y - o.y) * ratio };
  return { zoom: z, offset: clampOffset(moved, image, frame, scaleFor(image, frame, z)) };
}

export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom * Math.exp(-deltaY * 0.0015));
}

export interface SourceRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function sourceRect(image: Size, frame: Size, scale: number, o: Offset): SourceRect {
  const x = Math.max(0, (image.width * scale / 2 - o.x - frame.width / 2) / scale);
  const y = Math.max(0, (image.height * scale / 2 - o.y - frame.height / 2) / scale);
  return {
    x,
    y,
    width: Math.min(image.width - x, frame.width / scale),
    height: Math.min(image.height - y, frame.height / scale),
  };
}

export function outputSize(source: SourceRect, spec: CropSpec): Size {
  const width = Math.max(1, Math.min(spec.output, Math.round(source.width)));
  return { width, height: Math.max(1, Math.round(width / spec.aspect)) };
}

// WebP when the encoder gives it, else PNG, named after the kind.
export function outputFile(blob: Blob, kind: CropKind): File {
  const webp = blob.type === 'image/webp';
  return new File([blob], `${kind}.${webp ? 'webp' : 'png'}`, { type: webp ? 'image/webp' : 'image/png' });
}
