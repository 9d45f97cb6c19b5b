// The end-to-end harness: a private X server, a sandbox per test (its own copy of the program, so
// its "data" folder is the test's own, and its own runtime folder), WebKitWebDriver and a small
// WebDriver client over fetch. Every wait polls for its condition with a generous limit; nothing
// sleeps for a fixed time.
import { execFileSync, spawn } from "node:child_process";
import {
  appendFileSync,
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import os from "node:os";
import path from "node:path";

/** Far above what any step takes on a busy machine; only a fault waits this long. */
export const LIMIT_MS = 90_000;

export const PROGRAM = requireEnv("CORVANA_E2E_PROGRAM");
export const X11_WINDOW = requireEnv("CORVANA_E2E_X11_WINDOW");
export const OUTPUT_DIR = requireEnv("CORVANA_E2E_OUTPUT");
export const FIXTURES_DIR = requireEnv("CORVANA_E2E_FIXTURES");

/** The variable that names its sandbox in the environment of every process started there. */
const SANDBOX_MARK = "CORVANA_E2E_SANDBOX";

/** The class of the program's window (its WM_CLASS), as the desktop file names it. */
export const WINDOW_CLASS = "Corvana";

function requireEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the tests run through CTest)`);
  return value;
}

export async function waitFor(what, probe, limitMs = LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Starts Xvfb on a display number it picks itself (-displayfd), so parallel tests never clash. */
export async function startXvfb() {
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  let written = "";
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const display = await new Promise((resolve, reject) => {
    child.stdio[3].on("data", (chunk) => {
      written += chunk;
      if (written.includes("\n")) resolve(`:${written.trim()}`);
    });
    child.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}: ${errors}`)));
  });
  return { display, stop: () => child.kill("SIGTERM") };
}

/** A folder of the test's own with a copy of the program, and the environment to start it in. */
export function makeSandbox(name, display, extraEnv = {}) {
  const root = mkdtempSync(path.join(os.tmpdir(), `corvana-e2e-${name}-`));
  const appDir = path.join(root, "app");
  mkdirSync(appDir);
  const program = path.join(appDir, "corvana");
  copyFileSync(PROGRAM, program);
  chmodSync(program, 0o755);
  const runtime = path.join(root, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const home = path.join(root, "home");
  mkdirSync(home);
  const log = path.join(OUTPUT_DIR, `${name}.log`);
  mkdirSync(OUTPUT_DIR, { recursive: true });
  rmSync(log, { force: true });
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_RUNTIME_DIR: runtime,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    // No session bus, hence no tray host: a close request ends the program.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(runtime, "no-bus")}`,
    NO_AT_BRIDGE: "1",
    ...extraEnv,
    // Marks every process started in the sandbox, and those they start, as the sandbox's own.
    [SANDBOX_MARK]: root,
  };
  delete env.WAYLAND_DISPLAY;
  delete env.DESKTOP_STARTUP_ID;
  delete env.XDG_ACTIVATION_TOKEN;
  return {
    root,
    program,
    dataDir: path.join(appDir, "data"),
    env,
    log: (text) => appendFileSync(log, text),
    /**
     * Removes the sandbox once every process started in it has ended: the web view's processes
     * write there (their shader cache among others) until their last moment, also after the
     * program's session has ended.
     */
    remove: async () => {
      try {
        await waitForSandboxToEnd(root);
      } finally {
        rmSync(root, { recursive: true, force: true });
      }
    },
  };
}

/** Runs the sandbox's program without a driver; resolves when it ends. */
export function startProgram(sandbox, args = []) {
  const child = spawn(sandbox.program, args, { env: sandbox.env, stdio: ["ignore", "pipe", "pipe"] });
  const output = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (output.stdout += chunk));
  child.stderr.on("data", (chunk) => {
    output.stderr += chunk;
    sandbox.log(chunk);
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, output, exited };
}

export function runX11Window(sandbox, command) {
  return new Promise((resolve) => {
    const child = spawn(X11_WINDOW, [command, WINDOW_CLASS], { env: sandbox.env });
    let stdout = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.on("exit", (code) => resolve({ code, stdout }));
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** WebKitWebDriver in the sandbox's environment; the programs it starts inherit it. */
export async function startDriver(sandbox) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: sandbox.env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout.on("data", (chunk) => sandbox.log(chunk));
  child.stderr.on("data", (chunk) => sandbox.log(chunk));
  let ended = false;
  child.on("exit", () => (ended = true));
  const base = `http://127.0.0.1:${port}`;
  await waitFor("WebKitWebDriver", async () => {
    if (ended) throw new Error("WebKitWebDriver ended at start");
    try {
      return (await fetch(`${base}/status`)).ok;
    } catch {
      return false;
    }
  });
  return { base, pid: child.pid, sandboxRoot: sandbox.root, stop: () => child.kill("SIGTERM") };
}

/** Copies media fixtures into a folder tree: `files` maps each relative path to a fixture name. */
export function makeMediaTree(dir, files) {
  for (const [relative, fixture] of Object.entries(files)) {
    const target = path.join(dir, relative);
    mkdirSync(path.dirname(target), { recursive: true });
    copyFileSync(path.join(FIXTURES_DIR, "media", fixture), target);
  }
  return dir;
}

/** Runs SQL on an SQLite file through the sqlite3 program and answers what it printed. */
export function runSql(database, sql) {
  return execFileSync("sqlite3", ["-bail", database, sql], { encoding: "utf8" });
}

/** A text as an SQL literal. */
export function sqlText(value) {
  return `'${String(value).replaceAll("'", "''")}'`;
}

// Every process started in the sandbox's environment (the driver, the program, and the web view's
// processes, which inherit it from the program), by process id. A process that has ended is not
// among them, a zombie included: its environment reads empty.
function sandboxProcesses(root) {
  const mark = `\0${SANDBOX_MARK}=${root}\0`;
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let environment;
    try {
      environment = readFileSync(`/proc/${name}/environ`, "latin1");
    } catch {
      continue; // ended meanwhile, or not ours to read
    }
    if (`\0${environment}`.includes(mark)) found.push(Number(name));
  }
  return found;
}

/**
 * Waits until every process of the sandbox has ended. Those still there at the limit are killed,
 * so none outlives the test on a shared machine, and the wait fails naming them.
 */
async function waitForSandboxToEnd(root) {
  try {
    await waitFor("the sandbox's processes to end", () => sandboxProcesses(root).length === 0);
  } catch (error) {
    const left = sandboxProcesses(root).map((pid) => {
      let command = "?";
      try {
        command = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ").trim();
        process.kill(pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
      return `${pid} ${command}`;
    });
    await waitFor("the sandbox's killed processes to end", () => sandboxProcesses(root).length === 0);
    error.message += `; killed: ${left.join(", ")}`;
    throw error;
  }
}

/**
 * Ends the session and waits until the program and the web view's processes have ended: then the
 * single-instance lock is free for the next start in the same sandbox, and the web view's storage
 * has been written out. The driver goes on.
 */
export async function endProgram(driver, session) {
  await session.end();
  await waitFor("the program's processes to end", () =>
    sandboxProcesses(driver.sandboxRoot).every((pid) => pid === driver.pid),
  );
}

/** One WebDriver session on the program, started by the driver with `--automation`. */
export class Session {
  static async start(driver, sandbox) {
    const capabilities = {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: sandbox.program, args: ["--automation"] },
      },
    };
    const answer = await request(driver.base, "POST", "/session", { capabilities });
    return new Session(driver.base, answer.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  /** Waits until the page from the embedded files has loaded and its bridge is there. */
  async waitForPage() {
    await waitFor("the page", async () => (await this.url()).startsWith("corvana-app://"));
    await waitFor("the bridge", () =>
      this.executeAsync("done(document.readyState === 'complete' && !!window.__corvanaBridge)"),
    );
  }

  /**
   * The elements an XPath expression selects (WebDriver element references); none while the page
   * is replacing the nodes the search met, so the waits that call it look again.
   */
  async findAll(xpath) {
    const search = { using: "xpath", value: xpath };
    return (await whileAttached(() => this.command("POST", "/elements", search))) ?? [];
  }

  /** Waits until the XPath expression selects exactly one element, and answers it. */
  async waitForOne(xpath) {
    const [element] = await waitFor(xpath, async () => {
      const found = await this.findAll(xpath);
      return found.length === 1 && found;
    });
    return element;
  }

  /** Waits until the one element the XPath expression selects shows exactly `expected`. */
  async waitForText(xpath, expected) {
    let last = null;
    try {
      await waitFor(`${xpath} to read ${expected}`, async () => {
        const found = await this.findAll(xpath);
        if (found.length !== 1) {
          last = `${found.length} elements`;
          return false;
        }
        last = await whileAttached(() => this.text(found[0]));
        return last === expected;
      });
    } catch (error) {
      error.message += ` (last read: ${JSON.stringify(last)})`;
      throw error;
    }
  }

  /** Clicks the element the XPath expression selects once it is there, as a user would. */
  async click(xpath) {
    await waitFor(`${xpath} to be clicked`, async () => {
      const found = await this.findAll(xpath);
      if (found.length !== 1) return false;
      const route = `/element/${elementId(found[0])}/click`;
      try {
        return (await whileAttached(() => this.command("POST", route, {}))) !== undefined;
      } catch (error) {
        // Something still covers the element (a dialog closing, a row moving): nothing was
        // clicked, so look again as a user would.
        if (error.code === "element click intercepted") return false;
        throw error;
      }
    });
  }

  /** Types `text` key by key (WebDriver's codes for special keys included) into the element. */
  async type(xpath, text) {
    const route = `/element/${elementId(await this.waitForOne(xpath))}/value`;
    await this.command("POST", route, { text });
  }

  /** The rendered text of an element. */
  text(element) {
    return this.command("GET", `/element/${elementId(element)}/text`);
  }

  /** Runs a sequence of WebDriver input actions (pointer moves, presses, …). */
  async perform(actions) {
    await this.command("POST", "/actions", { actions });
    await this.command("DELETE", "/actions");
  }

  command(method, route, body) {
    return request(this.base, method, `/session/${this.id}${route}`, body);
  }

  title() {
    return this.command("GET", "/title");
  }

  url() {
    return this.command("GET", "/url");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  screenshot() {
    return this.command("GET", "/screenshot");
  }

  /** Once the page is painted, writes its screenshot to the output folder; answers the PNG. */
  async saveScreenshot(name) {
    // Two animation frames: the page has been painted at least once since the last change.
    await this.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))");
    mkdirSync(OUTPUT_DIR, { recursive: true });
    const png = Buffer.from(await this.screenshot(), "base64");
    writeFileSync(path.join(OUTPUT_DIR, name), png);
    return png;
  }

  /** Runs `body` in the page; it ends by calling done(value). */
  executeAsync(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];\n${body}`;
    return this.command("POST", "/execute/async", { script, args });
  }

  /** Calls the shell through the page's bridge: {ok: true, value} or {ok: false, error}. */
  callBridge(name, args = {}) {
    return this.executeAsync(
      `window.__corvanaBridge.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      [name, args],
    );
  }

  end() {
    return request(this.base, "DELETE", `/session/${this.id}`).catch(() => undefined);
  }
}

// XPath expressions for what the user sees; a text holds no quote of the other kind.
export const quoted = (text) => (text.includes("'") ? `"${text}"` : `'${text}'`);
export const byTestId = (id) => `//*[@data-testid=${quoted(id)}]`;
export const button = (label) => `//button[normalize-space()=${quoted(label)}]`;

// A WebDriver element reference is an object with one key, the same for every driver.
function elementId(element) {
  return element["element-6066-11e4-a52e-4f735466cecf"];
}

// Runs a command on an element found a moment ago; answers undefined when the page has replaced
// the element meanwhile, so the caller looks it up again.
async function whileAttached(command) {
  try {
    return (await command()) ?? null;
  } catch (error) {
    if (error.code === "stale element reference") return undefined;
    throw error;
  }
}

async function request(base, method, route, body) {
  const response = await fetch(`${base}${route}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    error.code = answer.value?.error;
    throw error;
  }
  return answer.value;
}
