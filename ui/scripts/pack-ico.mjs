#!/usr/bin/env node
// Packs public/favicon.ico from the renders art/favicon-{size}.png (made by render-icons.sh):
// six images, 32 pixels first (the one a browser tab and the window take), then 16, 24, 48, 64
// and 256. Every image is stored as its whole PNG file, which icon readers accept at any size;
// general converters store the small sizes as uncompressed bitmaps instead.
// Run by hand (`npm run pack-ico`) after the renders change; the result is committed.

import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** The sizes favicon.ico holds, in file order. */
export const ICO_SIZES = Object.freeze([32, 16, 24, 48, 64, 256]);

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const ICONDIR_BYTES = 6;
const ICONDIRENTRY_BYTES = 16;

/**
 * Reads the IHDR chunk of a PNG file.
 * @param {Buffer} png
 * @returns {{ width: number, height: number, bitDepth: number, colorType: number }}
 */
export function readPngHeader(png) {
  if (png.length < 33 || !png.subarray(0, 8).equals(PNG_SIGNATURE)) {
    throw new Error("not a PNG file");
  }
  if (png.toString("latin1", 12, 16) !== "IHDR") {
    throw new Error("PNG file without IHDR chunk first");
  }
  return {
    width: png.readUInt32BE(16),
    height: png.readUInt32BE(20),
    bitDepth: png.readUInt8(24),
    colorType: png.readUInt8(25),
  };
}

/**
 * Packs square 8-bit RGBA PNG images, in the given order, into one ICO file.
 * @param {Buffer[]} pngs
 * @returns {Buffer}
 */
export function packIco(pngs) {
  if (pngs.length === 0 || pngs.length > 0xffff) {
    throw new Error(`an icon file holds 1 to 65535 images, not ${pngs.length}`);
  }
  const header = Buffer.alloc(ICONDIR_BYTES + ICONDIRENTRY_BYTES * pngs.length);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(pngs.length, 4);
  let offset = header.length;
  pngs.forEach((png, index) => {
    const { width, height, bitDepth, colorType } = readPngHeader(png);
    if (width !== height || width < 1 || width > 256) {
      throw new Error(`image ${index} is ${width}×${height}; icons are square, 1 to 256 pixels`);
    }
    if (bitDepth !== 8 || colorType !== 6) {
      throw new Error(`image ${index} is not 8-bit RGBA (bit depth ${bitDepth}, colour type ${colorType})`);
    }
    const entry = ICONDIR_BYTES + ICONDIRENTRY_BYTES * index;
    header.writeUInt8(width === 256 ? 0 : width, entry); // 0 stands for 256
    header.writeUInt8(height === 256 ? 0 : height, entry + 1);
    header.writeUInt8(0, entry + 2); // no palette
    header.writeUInt8(0, entry + 3); // reserved
    header.writeUInt16LE(1, entry + 4); // colour planes
    header.writeUInt16LE(32, entry + 6); // bits per pixel
    header.writeUInt32LE(png.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...pngs]);
}

/**
 * Reads the renders that favicon.ico is made of, in file order.
 * @param {string} uiDir the ui folder
 * @returns {Buffer[]}
 */
export function readIcoSources(uiDir) {
  return ICO_SIZES.map((size) => readFileSync(path.join(uiDir, "art", `favicon-${size}.png`)));
}

function main() {
  const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const pngs = readIcoSources(uiDir);
  pngs.forEach((png, index) => {
    const { width } = readPngHeader(png);
    if (width !== ICO_SIZES[index]) {
      throw new Error(`art/favicon-${ICO_SIZES[index]}.png is ${width} pixels wide`);
    }
  });
  const target = path.join(uiDir, "public", "favicon.ico");
  writeFileSync(target, packIco(pngs));
  console.log(`wrote ${target}`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main();
}
