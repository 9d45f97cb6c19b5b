// The published site's two static pages, loaded as they are into a browser window of their own.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Window } from "happy-dom";

const publicDir = path.join(import.meta.dirname, "..", "public") + path.sep;
const aboutHtml = readFileSync(`${publicDir}about.html`, "utf8");
const loginHtml = readFileSync(`${publicDir}login.html`, "utf8");

const ORIGIN = "https://films.example";
const windows: Window[] = [];

afterEach(async () => {
  await Promise.all(windows.splice(0).map((window) => window.happyDOM.close()));
});

function load(html: string, url: string): Window {
  const window = new Window({
    url,
    settings: { enableJavaScriptEvaluation: true, suppressInsecureJavaScriptEnvironmentWarning: true },
  });
  windows.push(window);
  window.document.write(html);
  return window;
}

type FetchAnswer = { ok: boolean; status: number } | Error;

/** Opens login.html with the given "next" (absent when undefined), answering the login with `answer`. */
function openLogin(next: string | undefined, answer: () => Promise<FetchAnswer> | FetchAnswer = () => ({ ok: true, status: 200 })) {
  const query = next === undefined ? "" : `?next=${encodeURIComponent(next)}`;
  const window = load(loginHtml, `${ORIGIN}/login.html${query}`);
  const fetch = vi.fn<(url: string, init: RequestInit) => Promise<FetchAnswer>>(async () => {
    const result = await answer();
    if (result instanceof Error) throw result;
    return result;
  });
  const replace = vi.fn<(url: string) => void>();
  Object.assign(window, { fetch });
  Object.assign(window.location, { replace });
  const document = window.document;
  const field = document.getElementById("pw") as unknown as HTMLInputElement;
  const button = document.getElementById("btn") as unknown as HTMLButtonElement;
  const message = document.getElementById("err")!;
  const form = document.getElementById("f")!;
  return { window, fetch, replace, field, button, message, form };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function logInWith(next: string | undefined): Promise<string[]> {
  const page = openLogin(next);
  page.button.click();
  await settle();
  return page.replace.mock.calls.map(([url]) => url);
}

describe("login.html", () => {
  it.each([
    ["/media/42", "/media/42"],
    ["/person/7?tab=works#top", "/person/7?tab=works#top"],
    ["/", "/"],
    ["/a/../media/42", "/media/42"],
    [undefined, "/"],
    ["", "/"],
    ["//evil.example/x", "/"],
    ["/\\evil.example/x", "/"],
    ["https://evil.example/", "/"],
    ["javascript:alert(1)", "/"],
    ["media/42", "/"],
    // The URL parser removes tabs and line breaks, which would turn these into "//evil.example".
    ["/\t/evil.example", "/"],
    ["/\n/evil.example", "/"],
    ["/\r\n/evil.example", "/"],
    ["/media\u0000/42", "/"],
    ["/media\u007f/42", "/"],
    ["/media\u0085/42", "/"],
  ])("after logging in with next %j goes to %j without a new history entry", async (next, target) => {
    expect(await logInWith(next)).toEqual([target]);
  });

  it("posts the password exactly as typed to /auth/login", async () => {
    const page = openLogin("/media/42");
    expect(page.window.document.activeElement).toBe(page.field);
    page.field.value = "  口令 with spaces ";
    page.button.click();
    await settle();
    expect(page.fetch).toHaveBeenCalledTimes(1);
    const [url, init] = page.fetch.mock.calls[0];
    expect(url).toBe("/auth/login");
    expect(init).toEqual({
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ password: "  口令 with spaces " }),
      credentials: "same-origin",
    });
  });

  it("sends an empty field as an empty password", async () => {
    const page = openLogin(undefined);
    page.button.click();
    await settle();
    expect(page.fetch.mock.calls[0][1].body).toBe('{"password":""}');
  });

  it.each([
    [{ ok: false, status: 401 }, "口令错误"],
    [{ ok: false, status: 503 }, "登录失败（503）"],
    [new TypeError("Failed to fetch"), "网络错误，请重试"],
  ])("shows the failure of %j, then enables the button and selects the password", async (answer, text) => {
    const page = openLogin("/media/42", () => answer);
    page.field.value = "wrong";
    page.button.click();
    expect(page.button.disabled).toBe(true);
    await settle();
    expect(page.message.textContent).toBe(text);
    expect(page.replace).not.toHaveBeenCalled();
    expect(page.button.disabled).toBe(false);
    expect([page.field.selectionStart, page.field.selectionEnd]).toEqual([0, 5]);
    expect(page.field.value).toBe("wrong");
  });

  it("clears the last message when sending again", async () => {
    let release: (answer: FetchAnswer) => void = () => {};
    let first = true;
    const page = openLogin("/", () => {
      if (first) {
        first = false;
        return { ok: false, status: 401 };
      }
      return new Promise<FetchAnswer>((resolve) => (release = resolve));
    });
    page.button.click();
    await settle();
    expect(page.message.textContent).toBe("口令错误");
    page.button.click();
    expect(page.message.textContent).toBe("");
    release({ ok: true, status: 204 });
    await settle();
    expect(page.replace).toHaveBeenCalledWith("/");
  });

  it("sends nothing more while a request is under way", async () => {
    let release: (answer: FetchAnswer) => void = () => {};
    const page = openLogin("/", () => new Promise<FetchAnswer>((resolve) => (release = resolve)));
    page.button.click();
    page.button.click();
    page.form.dispatchEvent(new page.window.Event("submit", { cancelable: true }));
    expect(page.fetch).toHaveBeenCalledTimes(1);
    release({ ok: false, status: 401 });
    await settle();
    expect(page.button.disabled).toBe(false);
  });
});

describe("published pages", () => {
  // Paths the site's web server answers itself; every other path must be one of the page files.
  const serverRoutes = new Set(["/", "/about", "/auth/login", "/download/Corvana.zip"]);

  it.each([
    ["about.html", aboutHtml],
    ["login.html", loginHtml],
  ])("%s refers only to page files and server routes, never to /assets", (_name, html) => {
    const window = load(html.replace(/<script[\s\S]*?<\/script>/g, ""), `${ORIGIN}/`);
    const refs = [...window.document.querySelectorAll("[href],[src]")].map(
      (element) => element.getAttribute("href") ?? element.getAttribute("src")!,
    );
    expect(refs).toEqual(expect.arrayContaining(["/favicon.ico", "/favicon.png", "/apple-touch-icon.png"]));
    for (const ref of refs) {
      expect(ref.startsWith("/assets")).toBe(false);
      if (!serverRoutes.has(ref)) expect(() => readFileSync(`${publicDir}${ref.slice(1)}`)).not.toThrow();
    }
  });

  it("about.html offers the Linux build in Linux words", () => {
    const document = load(aboutHtml, `${ORIGIN}/about`).document;
    expect(document.querySelector(".intro")!.textContent).toBe(
      "Linux 平台的本地影音库管理器 —— 索引、刮削，把你的电影与电视剧整理成一面赏心悦目的海报墙。",
    );
    const download = document.querySelector("a.download")!;
    expect(download.textContent).toBe("下载 Linux 便携版");
    expect(download.getAttribute("href")).toBe("/download/Corvana.zip");
    expect(document.querySelector(".note")!.textContent).toBe("Linux（x86-64）· 免安装压缩包，解压即用");
    const features = [...document.querySelectorAll(".text")].map((element) => element.textContent);
    expect(features).toContain("便携化：数据目录拷走即用，换挂载点 / 换电脑零配置恢复，不重复刮削、不丢数据。");
    expect(document.body.textContent).not.toMatch(/Windows|盘符/);
  });

  it("about.html holds no script and login.html only its own inline one", () => {
    expect(aboutHtml).not.toMatch(/<script/i);
    expect(aboutHtml).not.toMatch(/\son[a-z]+=/i);
    expect(loginHtml.match(/<script/gi)).toHaveLength(1);
    expect(loginHtml).toMatch(/<script>/);
    expect(loginHtml).not.toMatch(/<link[^>]+stylesheet/i);
    expect(aboutHtml).not.toMatch(/<link[^>]+stylesheet/i);
  });
});
