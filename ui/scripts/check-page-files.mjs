#!/usr/bin/env node
// Checks after `vite build` that dist/ (or the folder given as the argument) holds exactly the
// twelve page files the desktop shell embeds: the fixed names, one module script and one style
// sheet under /assets (hashed names), both loaded by index.html. Exits non-zero with the
// differences otherwise.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const FIXED_KEYS = [
  "/favicon.ico",
  "/index.html",
  "/about.html",
  "/login.html",
  "/corvana.svg",
  "/corvana-mono.svg",
  "/pwa-512x512.png",
  "/favicon.png",
  "/pwa-192x192.png",
  "/apple-touch-icon.png",
];

const distDir =
  process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "dist");
const keys = readdirSync(distDir, { recursive: true, withFileTypes: true })
  .filter((entry) => entry.isFile())
  .map((entry) => "/" + path.relative(distDir, path.join(entry.parentPath, entry.name)).split(path.sep).join("/"));

const problems = [];
for (const key of FIXED_KEYS) {
  if (!keys.includes(key)) problems.push(`missing ${key}`);
}
const scripts = keys.filter((key) => /^\/assets\/[^/]+\.js$/.test(key));
const styles = keys.filter((key) => /^\/assets\/[^/]+\.css$/.test(key));
if (scripts.length !== 1) problems.push(`expected one script under /assets, found ${scripts.length}`);
if (styles.length !== 1) problems.push(`expected one style sheet under /assets, found ${styles.length}`);
for (const key of keys) {
  if (!FIXED_KEYS.includes(key) && !scripts.includes(key) && !styles.includes(key)) {
    problems.push(`unexpected ${key}`);
  }
}

if (scripts.length === 1 && styles.length === 1) {
  const index = readFileSync(path.join(distDir, "index.html"), "utf8");
  if (!index.includes(`<script type="module" crossorigin src="${scripts[0]}"></script>`)) {
    problems.push(`index.html does not load ${scripts[0]} as a module`);
  }
  if (!index.includes(`<link rel="stylesheet" crossorigin href="${styles[0]}">`)) {
    problems.push(`index.html does not load ${styles[0]}`);
  }
}

if (problems.length > 0) {
  console.error(`${distDir} is not the twelve page files:\n  ${problems.join("\n  ")}`);
  process.exit(1);
}
console.log(`${distDir} holds the ${keys.length} page files`);
