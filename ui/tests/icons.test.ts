// The committed icon files: favicon.ico's layout, and the PNG sizes the page files list.
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { packIco, readIcoSources } from "../scripts/pack-ico.mjs";

const uiDir = path.join(import.meta.dirname, "..");
const publicFile = (name: string) => readFileSync(path.join(uiDir, "public", name));

interface IcoEntry {
  width: number;
  height: number;
  colorCount: number;
  planes: number;
  bitCount: number;
  size: number;
  offset: number;
}

function readIco(ico: Buffer): { type: number; entries: IcoEntry[] } {
  expect(ico.readUInt16LE(0)).toBe(0);
  const count = ico.readUInt16LE(4);
  const entries = Array.from({ length: count }, (_, index) => {
    const at = 6 + 16 * index;
    expect(ico.readUInt8(at + 3)).toBe(0);
    return {
      width: ico.readUInt8(at) || 256,
      height: ico.readUInt8(at + 1) || 256,
      colorCount: ico.readUInt8(at + 2),
      planes: ico.readUInt16LE(at + 4),
      bitCount: ico.readUInt16LE(at + 6),
      size: ico.readUInt32LE(at + 8),
      offset: ico.readUInt32LE(at + 12),
    };
  });
  return { type: ico.readUInt16LE(2), entries };
}

const PNG_SIGNATURE = Buffer.from("89504e470d0a1a0a", "hex");

function pngFacts(png: Buffer) {
  expect(png.subarray(0, 8).equals(PNG_SIGNATURE)).toBe(true);
  expect(png.toString("latin1", 12, 16)).toBe("IHDR");
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20), bitDepth: png[24], colorType: png[25] };
}

describe("favicon.ico", () => {
  const ico = publicFile("favicon.ico");
  const { type, entries } = readIco(ico);

  it("holds six 32-bit images, 32 pixels first, then 16, 24, 48, 64 and 256", () => {
    expect(type).toBe(1);
    expect(entries.map((entry) => [entry.width, entry.height])).toEqual([
      [32, 32],
      [16, 16],
      [24, 24],
      [48, 48],
      [64, 64],
      [256, 256],
    ]);
    for (const entry of entries) {
      expect([entry.colorCount, entry.planes, entry.bitCount]).toEqual([0, 1, 32]);
    }
  });

  it("stores each image as a whole 8-bit RGBA PNG of the entry's size, back to back", () => {
    let expectedOffset = 6 + 16 * entries.length;
    for (const entry of entries) {
      expect(entry.offset).toBe(expectedOffset);
      const png = ico.subarray(entry.offset, entry.offset + entry.size);
      expect(pngFacts(png)).toEqual({ width: entry.width, height: entry.height, bitDepth: 8, colorType: 6 });
      expect(png.subarray(-8, -4).toString("latin1")).toBe("IEND");
      expectedOffset += entry.size;
    }
    expect(expectedOffset).toBe(ico.length);
  });

  it("is what the packer makes of the committed renders", () => {
    expect(packIco(readIcoSources(uiDir)).equals(ico)).toBe(true);
  });

  it("refuses images that are not square 8-bit RGBA PNGs of at most 256 pixels", () => {
    const square = readIcoSources(uiDir)[0];
    const patched = (offset: number, write: (b: Buffer) => void) => {
      const copy = Buffer.from(square);
      write(copy.subarray(offset));
      return copy;
    };
    expect(() => packIco([patched(20, (b) => b.writeUInt32BE(31))])).toThrow(/square/);
    expect(() => packIco([patched(16, (b) => (b.writeUInt32BE(512), b.writeUInt32BE(512, 4)))])).toThrow(/256/);
    expect(() => packIco([patched(25, (b) => b.writeUInt8(2))])).toThrow(/RGBA/);
    expect(() => packIco([Buffer.from("GIF89a")])).toThrow(/PNG/);
    expect(() => packIco([])).toThrow();
  });
});

describe("page icons", () => {
  it.each([
    ["favicon.png", 128],
    ["apple-touch-icon.png", 180],
    ["pwa-192x192.png", 192],
    ["pwa-512x512.png", 512],
  ])("%s is an 8-bit RGBA PNG of %i pixels square", (name, size) => {
    expect(pngFacts(publicFile(name))).toEqual({ width: size, height: size, bitDepth: 8, colorType: 6 });
  });
});
