// A browser driven over classic WebDriver (WebKitGTK's WebKitWebDriver with
// its MiniBrowser), behind the part of puppeteer's Browser and Page that the
// page's tests use: one session a page, one page at a time. What classic WebDriver cannot do
// (scripts before the page's own, the console, device pixel ratios, touch)
// it does not pretend to: those tests run in the other engines.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { writeFileSync } from "node:fs";

// What every driver (and the browsers it starts) said, kept past its end.
const outputs = [];
// The lines in which a MiniBrowser told of its web process crashing, and
// what the web process said just before.
export function webProcessCrashes() {
  return outputs.flatMap(output => {
    const lines = output.text.split("\n").filter(line => line.trim());
    let after = 0;
    return lines.flatMap((line, at) => {
      if (!/WebProcess CRASHED/.test(line))
        return [];
      const said = lines.slice(Math.max(after, at - 6), at + 1).join("\n");
      after = at + 1;
      return [said];
    });
  });
}

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.on("error", reject);
  server.listen(0, "127.0.0.1", () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// WebDriver's codes of the keys the tests press.
const keys = { Control: "\uE009", Shift: "\uE008", Tab: "\uE004", Enter: "\uE007", Backspace: "\uE003" };

export async function launchWebDriver({ driver, binary, args = [], env = {} }) {
  const port = await freePort();
  const process_ = spawn(driver, [`--port=${port}`, "--host=127.0.0.1"],
                         { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const output = { text: "" };
  outputs.push(output);
  for (const stream of [process_.stdout, process_.stderr])
    stream.on("data", chunk => { output.text += chunk; });
  const base = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; ++tries) {
    try {
      if ((await fetch(`${base}/status`)).ok)
        break;
    } catch {
      if (tries > 100)
        throw new Error(`${driver} did not start: ${output.text}`);
    }
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  const pages = new Set();
  return {
    // One session at a time, as WebKitWebDriver allows: a new page ends the
    // one before it.
    async newPage() {
      for (const page of [...pages])
        await page.close();
      const page = await openSession(base, { browserName: "MiniBrowser", "webkitgtk:browserOptions": { binary, args } });
      pages.add(page);
      page.onClose = () => pages.delete(page);
      return page;
    },
    async close() {
      for (const page of [...pages])
        await page.close().catch(() => {});
      process_.kill();
    },
  };
}

async function openSession(base, capabilities) {
  const call = async (method, path, body) => {
    const response = await fetch(`${base}${path}`, {
      method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const answer = await response.json();
    if (!response.ok)
      throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);
    return answer.value;
  };
  const { sessionId } = await call("POST", "/session", { capabilities: { alwaysMatch: capabilities } });
  const session = path => `/session/${sessionId}${path}`;
  const onNewDocument = [];
  let viewport = null;

  const evaluate = async (body, ...args) => {
    const source = typeof body === "function" ? `(${body})` : `(() => { ${body} })`;
    const answer = await call("POST", session("/execute/async"), {
      script: `const done = arguments[arguments.length - 1];
               Promise.resolve().then(() => ${source}.apply(null, Array.from(arguments).slice(0, -1)))
                 .then(value => done({ value: value === undefined ? null : value }), error => done({ error: String(error) + "\\n" + (error && error.stack || "") }));`,
      args,
    });
    if (answer?.error)
      throw new Error(answer.error);
    return answer?.value ?? null;
  };
  const actions = list => call("POST", session("/actions"), { actions: list });
  const pointer = (type, steps) => actions([{ type: "pointer", id: "pointer", parameters: { pointerType: type }, actions: steps }]);
  const key = steps => actions([{ type: "key", id: "keyboard", actions: steps }]);
  const code = name => keys[name] ?? name;

  const page = {
    onClose: null,
    on() {},  // classic WebDriver gives no console
    async evaluateOnNewDocument(body) { onNewDocument.push(body); },
    async goto(url) {
      await call("POST", session("/url"), { url });
      for (const body of onNewDocument)
        await evaluate(body);
    },
    evaluate,
    async waitForFunction(body, { timeout = 30000 } = {}, ...args) {
      const until = Date.now() + timeout;
      for (;;) {
        const value = await evaluate(body, ...args).catch(() => null);
        if (value)
          return value;
        if (Date.now() > until)
          throw new Error(`waited ${timeout} ms for ${body}`);
        await new Promise(resolve => setTimeout(resolve, 100));
      }
    },
    // The window's outer size less what the browser's own parts take.
    async setViewport({ width, height }) {
      viewport = { width, height };
      let rect = { width, height };
      for (let tries = 0; tries < 3; ++tries) {
        await call("POST", session("/window/rect"), rect);
        const inner = await evaluate(() => [innerWidth, innerHeight]);
        if (inner[0] === width && inner[1] === height)
          return;
        const outer = await call("GET", session("/window/rect"));
        rect = { width: outer.width + width - inner[0], height: outer.height + height - inner[1] };
      }
    },
    viewport: () => viewport,
    async title() { return call("GET", session("/title")); },
    async screenshot({ path } = {}) {
      const png = Buffer.from(await call("GET", session("/screenshot")), "base64");
      if (path)
        writeFileSync(path, png);
      return png;
    },
    async addScriptTag({ content }) {
      await evaluate(text => {
        const script = document.createElement("script");
        script.textContent = text;
        document.head.append(script);
      }, content);
    },
    mouse: {
      async move(x, y) { await pointer("mouse", [{ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" }]); },
      async click(x, y) {
        await pointer("mouse", [{ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
                                { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
      },
    },
    keyboard: {
      async down(name) { await key([{ type: "keyDown", value: code(name) }]); },
      async up(name) { await key([{ type: "keyUp", value: code(name) }]); },
      async press(name) { await key([{ type: "keyDown", value: code(name) }, { type: "keyUp", value: code(name) }]); },
      async type(text) { await key([...text].flatMap(c => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }])); },
    },
    async close() {
      await call("DELETE", session("")).catch(() => {});
      page.onClose?.();
    },
  };
  page.touchscreen = { tap: (x, y) => page.mouse.click(x, y) };
  return page;
}
