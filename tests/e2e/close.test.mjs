// The program started by hand, with no tray host: closing its window ends it with 0.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { makeSandbox, runX11Window, startProgram, startXvfb, waitFor } from "./harness.mjs";

let xvfb, sandbox;

before(async () => {
  xvfb = await startXvfb();
  sandbox = makeSandbox("close", xvfb.display);
});

after(async () => {
  xvfb?.stop();
  await sandbox?.remove();
});

test("a close request without a tray host ends the program with 0", async () => {
  const program = startProgram(sandbox);
  try {
    // Set-up has run once its line is out, and the window is up once the X server shows it.
    await waitFor("the data folder line", () => program.output.stdout.includes("\n"));
    assert.equal(program.output.stdout, `[Corvana] 应用数据目录：${sandbox.dataDir}\n`);
    await waitFor("the window", async () => (await runX11Window(sandbox, "info")).code === 0);
    assert.equal((await runX11Window(sandbox, "close")).code, 0);
    const { code, signal } = await program.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.output.stderr);
  } finally {
    program.child.kill("SIGKILL");
  }
});
