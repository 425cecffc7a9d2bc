// Measures for comparing two pictures of one scene drawn by different rasterisers (the
// page's SwiftShader, the native window's llvmpipe): their edges and the smoothing of
// lines differ by a pixel here and there, so single pixels are not compared, but the
// means of small blocks are. A wrong scene, a missing layer (the UI, the scene behind
// it) or a wrong colour moves many blocks' means far; rasteriser noise moves few a little.

/// The block side in pixels, and how far (0-255, in the channel that moved most) a block's
/// mean may move before it counts as differing.
export const kBlock = 8;
export const kBlockTolerance = 24;
/// The share of blocks that may differ for two pictures to count as the same.
export const kMaxDifferingBlocks = 0.02;

function blockMeans({ width, height, data }) {
  const bw = Math.ceil(width / kBlock), bh = Math.ceil(height / kBlock);
  const sums = new Float64Array(bw * bh * 3), counts = new Float64Array(bw * bh);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const b = Math.floor(y / kBlock) * bw + Math.floor(x / kBlock), p = (y * width + x) * 4;
      sums[b * 3] += data[p];
      sums[b * 3 + 1] += data[p + 1];
      sums[b * 3 + 2] += data[p + 2];
      counts[b] += 1;
    }
  }
  for (let b = 0; b < bw * bh; ++b) for (let c = 0; c < 3; ++c) sums[b * 3 + c] /= counts[b];
  return sums;
}

/// Compares two pictures of the same size. Returns
///   blocks: the share of kBlock-square blocks whose mean colour differs by more than
///           kBlockTolerance (the measure that decides, `same`);
///   pixels: the share of single pixels differing by more than 32 in some channel;
///   mean:   the mean absolute difference over every pixel and channel (0-255);
///   worst:  the largest block-mean difference.
export function compareImages(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  }
  let differing = 0, total = 0;
  for (let p = 0; p < a.data.length; p += 4) {
    let most = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a.data[p + c] - b.data[p + c]);
      total += d;
      most = Math.max(most, d);
    }
    if (most > 32) ++differing;
  }
  const ma = blockMeans(a), mb = blockMeans(b);
  let blocks = 0, worst = 0;
  for (let i = 0; i < ma.length; i += 3) {
    const d = Math.max(Math.abs(ma[i] - mb[i]), Math.abs(ma[i + 1] - mb[i + 1]), Math.abs(ma[i + 2] - mb[i + 2]));
    worst = Math.max(worst, d);
    if (d > kBlockTolerance) ++blocks;
  }
  const pixelCount = a.width * a.height;
  const result = { blocks: blocks / (ma.length / 3), pixels: differing / pixelCount,
    mean: total / (pixelCount * 3), worst };
  result.same = result.blocks <= kMaxDifferingBlocks;
  return result;
}

/// How much of the picture is something other than its most common colour (within 8 in
/// every channel): 0 for a blank canvas of one colour.
export function contentShare({ width, height, data }) {
  const counts = new Map();
  for (let p = 0; p < data.length; p += 4) {
    const key = (data[p] >> 3) << 10 | (data[p + 1] >> 3) << 5 | (data[p + 2] >> 3);
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  let top = 0, topKey = 0;
  for (const [key, n] of counts) if (n > top) [top, topKey] = [n, key];
  const r = ((topKey >> 10) & 31) * 8 + 4, g = ((topKey >> 5) & 31) * 8 + 4, b = (topKey & 31) * 8 + 4;
  let other = 0;
  for (let p = 0; p < data.length; p += 4) {
    if (Math.abs(data[p] - r) > 8 || Math.abs(data[p + 1] - g) > 8 || Math.abs(data[p + 2] - b) > 8) ++other;
  }
  return other / (width * height);
}

/// A picture of where two differ: black where equal, brighter where farther apart.
export function differenceImage(a, b) {
  const data = Buffer.alloc(a.data.length);
  for (let p = 0; p < a.data.length; p += 4) {
    for (let c = 0; c < 3; ++c) data[p + c] = Math.min(255, 4 * Math.abs(a.data[p + c] - b.data[p + c]));
    data[p + 3] = 255;
  }
  return { width: a.width, height: a.height, data };
}
