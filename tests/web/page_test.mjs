// The page in one of Debian's browsers, headless, driven as a user would:
// real clicks, taps and keys on Qt's canvas, the picture compared pixel for
// pixel with the driver's, the error box and the screen-reader tree read
// from what the browser gives assistive technology. Chromium is driven over
// its DevTools protocol, Firefox ESR over WebDriver BiDi, WebKitGTK's
// MiniBrowser over classic WebDriver (webdriver.mjs); a test that needs what
// only some of them can do (the tree as assistive technology gets it, a slow
// network, a fractional device pixel ratio)
// runs in those and is counted as skipped in the others.
// Usage: node page_test.mjs SITE DRIVER OUT chromium|firefox|webkit
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import puppeteer from "puppeteer-core";
import { launch as launchChromium, findElement } from "./chromium.mjs";
import { serve } from "./serve.mjs";
import { launchWebDriver, webProcessCrashes } from "./webdriver.mjs";

const [site, driver, out, engine = "chromium"] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
// Served from a subfolder, as from any host that is not the site's own.
const prefix = "/some/sub/folder/mandelbrot/";
const server = await serve(site, prefix);
const scratch = mkdtempSync(join(tmpdir(), "page-test-"));
const errorMessage = text => `'${text}' is not a valid floating point value.`;

const results = [];
// WebKitGTK 2.52's web process now and then aborts by a fault of its own:
// Skia, compiling a shader for the canvas's pixels, checks errno after
// strtoull, and the signal handler by which JavaScriptCore stops a thread
// leaves EINTR there ("integer is too large: 255", "value in layout is too
// large: 15"). A check during which that happens is run once more, on a
// page opened again; a second crash fails it.
let crashesSeen = 0, runAgain = 0;
let reopen = async () => {};
async function check(name, body, { onlyIn, why } = {}) {
  if (onlyIn && !onlyIn.includes(engine)) {
    results.push({ name, skipped: true });
    console.log(`SKIP ${name}: only ${onlyIn.join(" and ")} can be driven so${why ? `: ${why}` : ""}`);
    return;
  }
  for (let attempt = 1; ; ++attempt) {
    const started = Date.now();
    try {
      await body();
      results.push({ name, ok: true });
      console.log(`PASS ${name} (${Date.now() - started} ms)`);
      break;
    } catch (error) {
      const crashes = engine === "webkit" ? webProcessCrashes() : [];
      const crashed = crashes.length > crashesSeen;
      crashesSeen = crashes.length;
      if (crashed && attempt === 1) {
        console.log(`(WebKitGTK's web process crashed during "${name}"; the check runs again. It said:\n` +
                    `${crashes.at(-1).replace(/^/gm, "  | ")})`);
        ++runAgain;
        await reopen().catch(error => console.log(`  (the page did not open again: ${error})`));
        continue;
      }
      results.push({ name, ok: false });
      console.log(`FAIL ${name}: ${error.stack ?? error}`);
      if (crashed)
        console.log(`  WebKitGTK's web process crashed again:\n${crashes.at(-1).replace(/^/gm, "  | ")}`);
      break;
    }
  }
  crashesSeen = engine === "webkit" ? webProcessCrashes().length : 0;
}

// "ru" as ru_RU, "en-US" as en_US.
const locale = language => language.includes("-") ? language.replace("-", "_") : `${language}_${language.toUpperCase()}`;
const engines = {
  chromium: {
    title: "Chromium",
    launch: launchChromium,
  },
  firefox: {
    title: "Firefox ESR",
    launch: language => puppeteer.launch({
      browser: "firefox",
      executablePath: "/usr/bin/firefox-esr",
      headless: true,
      extraPrefsFirefox: { "intl.accept_languages": language, "intl.locale.requested": language },
    }),
  },
  webkit: {
    title: "WebKitGTK",
    // The page's language from the locale the browser runs in (which the
    // tree has made), a whole device pixel ratio from GTK's scale.
    launch: (language, { scale = 1 } = {}) => launchWebDriver({
      driver: "/usr/bin/WebKitWebDriver",
      binary: ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/libexec/webkit2gtk-4.1/MiniBrowser"]
        .find(path => existsSync(path)),
      args: ["--automation"],
      env: { LANGUAGE: locale(language), LANG: `${locale(language)}.UTF-8`, LC_ALL: `${locale(language)}.UTF-8`,
             GDK_SCALE: String(scale),
             // No namespaces to sandbox the web process in, inside the build tree.
             WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1" },
    }),
  },
};
// Only these can set a fractional ratio: WebDriver sets none, and GTK 3
// scales WebKitGTK by whole numbers only.
const anyRatio = ["chromium", "firefox"];
const throttledOnlyThere = "only Chromium's DevTools protocol slows the network, neither WebDriver BiDi nor classic WebDriver";
const browserTitle = engines[engine].title;
const launch = language => engines[engine].launch(language);

// Opens the page and waits for the window and its screen-reader tree.
async function open(browser, viewport = { width: 760, height: 520 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on("console", message => { if (message.type() === "error") problems.push(message.text()); });
  page.on("pageerror", error => problems.push(error.message));
  await page.evaluateOnNewDocument(findElement);
  const started = Date.now();
  await page.goto(server.root);
  await page.waitForFunction(() => !document.getElementById("screen").classList.contains("waiting"), { timeout: 60000 });
  const windowAfter = Date.now() - started;
  await page.waitForFunction(() => qtElement("Button1") !== null, { timeout: 20000 }).catch(() => {});
  return { page, problems, windowAfter };
}

async function rectOf(page, name) {
  return page.evaluate(name => {
    const r = qtElement(name).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, name);
}

async function clickOn(page, name) {
  const r = await rectOf(page, name);
  await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
}

async function tapOn(page, name) {
  const r = await rectOf(page, name);
  await page.touchscreen.tap(r.x + r.width / 2, r.y + r.height / 2);
}

// Scrolls the page by `by`, at once, as a swipe beside the window would
// (none of the drivers makes a swipe that Chromium and Firefox both take
// for one).
async function scrollPage(page, by) {
  await page.evaluate(by => scrollBy({ left: by.x, top: by.y, behavior: "instant" }), by);
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function setEntry(page, number, text) {
  await clickOn(page, `Edit${number}`);
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.type(text);
}

const attribute = (page, name, which) => page.evaluate((n, w) => qtElement(n)?.getAttribute(w) ?? null, name, which);

// Presses "Рисовать" (or has `press` do it) and waits for the draw's end:
// the window's announcement of the drawn picture, which comes once the bar
// stands at the end.
async function draw(page, press = clickOn) {
  await watchForDraw(page);
  await press(page, "Button1");
  await drawn(page);
}

async function watchForDraw(page) {
  await page.evaluate(() => {
    window.drawWatch?.disconnect();
    window.drawAnnounced = false;
    window.drawWatch = new MutationObserver(records => {
      window.drawAnnounced ||= records.some(r => r.target.id === "qt-announcements" ||
                                                 [...r.addedNodes].some(node => node.id === "qt-announcements"));
    });
    window.drawWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

async function drawn(page) {
  await page.waitForFunction(() => window.drawAnnounced && qtElement("ProgressBar1")?.getAttribute("aria-valuenow") === "100",
                             { timeout: 20000 });
}

// Presses "Рисовать" and returns the text of the error box it brings up.
async function refusedText(page) {
  const boxes = await page.evaluate(() => qtElements("ErrorBox").length);
  await clickOn(page, "Button1");
  await page.waitForFunction(n => qtElements("ErrorBox").length > n && qtElement("ErrorBox").getAttribute("aria-description"),
                             { timeout: 10000 }, boxes);
  return attribute(page, "ErrorBox", "aria-description");
}

async function closeErrorBox(page) {
  await clickOn(page, "ErrorBox.QDialogButtonBox.QPushButton");
  await page.waitForFunction(() => {
    const box = qtElement("ErrorBox");
    return !box || box.getAttribute("aria-hidden") === "true" || box.getBoundingClientRect().width === 0;
  }, { timeout: 10000 }).catch(() => {});
}

// RGBA pixels of PNG images, decoded by the browser itself, each cut to its
// rectangle where one is given.
async function pixelsOf(page, pngs, crops = []) {
  const decoded = await page.evaluate(async (encoded, crops) => {
    const decoded = [];
    for (const [i, base64] of encoded.entries()) {
      const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }), { colorSpaceConversion: "none" });
      const crop = crops[i] ?? { x: 0, y: 0, width: bitmap.width, height: bitmap.height };
      const canvas = new OffscreenCanvas(crop.width, crop.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, -crop.x, -crop.y);
      const data = context.getImageData(0, 0, crop.width, crop.height).data;
      let binary = "";
      for (let at = 0; at < data.length; at += 0x8000)
        binary += String.fromCharCode(...data.subarray(at, at + 0x8000));
      decoded.push({ width: crop.width, height: crop.height, whole: [bitmap.width, bitmap.height], data: btoa(binary) });
    }
    return decoded;
  }, pngs.map(png => Buffer.from(png).toString("base64")), crops);
  return decoded.map(d => ({ ...d, data: Buffer.from(d.data, "base64") }));
}

function driverPicture(entries) {
  const file = join(scratch, `driver-${entries.join("_")}.png`);
  execFileSync(driver, ["-o", file, "--", ...entries], { env: { ...process.env, LC_ALL: "C.UTF-8" } });
  return readFileSync(file);
}

async function assertPictureIs(page, entries) {
  await assertGridIs(page, entries, page.viewport().deviceScaleFactor ?? 1);
}

// The window's rule at any device pixel ratio: each picture pixel the same
// whole number of device pixels, the largest that fits the control, the
// picture centred in it, and around it one colour only.
async function assertGridIs(page, entries, ratio) {
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const r = await rectOf(page, "Image1");
  const viewport = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  const shot = await page.screenshot({ type: "png", captureBeyondViewport: false });
  const control = { x: Math.round(r.x * ratio), y: Math.round(r.y * ratio),
                    width: Math.floor(r.width * ratio), height: Math.floor(r.height * ratio) };
  const edge = 3;
  const crop = { x: control.x - edge, y: control.y - edge, width: control.width + 2 * edge, height: control.height + 2 * edge };
  const [shown, expected] = await pixelsOf(page, [shot, driverPicture(entries)], [crop]);
  // In device pixels, give or take what scroll bars take.
  assert.ok(shown.whole.every((size, i) => Math.abs(size - [viewport.width, viewport.height][i] * ratio) <= 20 * ratio),
            `the screenshot is ${shown.whole.join(" × ")}, not in device pixels`);
  const side = expected.width;
  const scale = Math.max(1, Math.floor(Math.min(control.width, control.height) / side));
  const centred = { x: edge + Math.floor((control.width - side * scale) / 2), y: edge + Math.floor((control.height - side * scale) / 2) };
  const differingAt = (ox, oy) => {
    let differing = 0;
    const rows = new Set();
    for (let y = 0; y < side * scale; ++y)
      for (let x = 0; x < side * scale; ++x) {
        const s = ((oy + y) * shown.width + ox + x) * 4, e = (Math.floor(y / scale) * side + Math.floor(x / scale)) * 4;
        if (shown.data[s] !== expected.data[e] || shown.data[s + 1] !== expected.data[e + 1] || shown.data[s + 2] !== expected.data[e + 2]) {
          ++differing;
          rows.add(y);
        }
      }
    differingAt.rows = [...rows].slice(0, 8);
    return differing;
  };
  let best = { differing: Infinity };
  for (let oy = centred.y - 2; oy <= centred.y + 2; ++oy)
    for (let ox = centred.x - 2; ox <= centred.x + 2; ++ox) {
      const differing = differingAt(ox, oy);
      if (differing < best.differing)
        best = { differing, ox, oy, rows: differingAt.rows };
    }
  assert.equal(best.differing, 0, `at ${ratio}: of ${side * scale} × ${side * scale} device pixels (${scale} a picture pixel) ` +
               `near the control's centre, ${best.differing} differ from the driver's picture (in rows ${best.rows})`);
  // Inside the control, one pixel in from its edges, nothing but the picture
  // and one colour around it.
  const around = new Set();
  for (let y = edge + 1; y < edge + control.height - 1; ++y)
    for (let x = edge + 1; x < edge + control.width - 1; ++x) {
      if (x >= best.ox && x < best.ox + side * scale && y >= best.oy && y < best.oy + side * scale)
        continue;
      const s = (y * shown.width + x) * 4;
      around.add(shown.data.readUInt32BE(s));
    }
  assert.ok(around.size <= 1, `at ${ratio}: ${around.size} colours around the picture`);
}

// axe-core's critical and serious findings on the page as it stands.
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
async function assertAudited(page, when) {
  if (!(await page.evaluate(() => typeof axe === "object")))
    await page.addScriptTag({ content: axeSource });
  const violations = await page.evaluate(async () =>
    (await axe.run(document, { resultTypes: ["violations"] })).violations
      .filter(v => v.impact === "critical" || v.impact === "serious")
      .map(v => `${v.id} (${v.impact}): ${v.nodes.map(n => n.target.join(" ")).join(", ")}`));
  assert.deepEqual(violations, [], `axe-core ${when}`);
}

// The element that has the browser's focus, inside Qt's shadow tree too,
// as a screen reader would find it: what it is, what it is called, its value,
// and whether anything marks it hidden from assistive technology.
async function focused(page) {
  return page.evaluate(() => {
    let element = document.activeElement;
    while (element?.shadowRoot?.activeElement)
      element = element.shadowRoot.activeElement;
    if (!element || element === document.body)
      return null;
    const root = element.getRootNode();
    const labels = (element.getAttribute("aria-labelledby") ?? "").split(" ").filter(Boolean)
      .map(id => root.getElementById(id)).filter(Boolean);
    const name = element.getAttribute("aria-label") ?? (labels.length ? labels.map(l => l.value ?? l.textContent).join(" ") : element.textContent);
    let hidden = false;
    for (let at = element; at; at = at.parentElement ?? at.getRootNode().host)
      hidden ||= at.getAttribute?.("aria-hidden") === "true";
    return { tag: element.localName, name: name.trim(), value: element.localName === "input" ? element.value : null,
             description: element.getAttribute("aria-description"), hidden };
  });
}

// The node that Chromium gives assistive technology as focused: its role,
// name and value.
async function accessibleFocus(page) {
  const find = node => node.focused ? node : (node.children ?? []).map(find).find(Boolean);
  const node = find(await page.accessibility.snapshot());
  return node && { role: node.role, name: node.name, ...([undefined, ""].includes(node.value) ? {} : { value: String(node.value) }) };
}

// The accessibility tree as Chromium gives it to assistive technology: one
// line per node of interest.
async function accessibilityLines(page) {
  const lines = [];
  const walk = (node, depth) => {
    const parts = [node.role];
    if (node.name) parts.push(JSON.stringify(node.name));
    if (node.value !== undefined && node.value !== "") parts.push(`value=${JSON.stringify(String(node.value))}`);
    if (node.description) parts.push(`description=${JSON.stringify(node.description)}`);
    for (const key of ["focused", "readonly", "multiline", "valuemin", "valuemax", "valuetext"])
      if (node[key] !== undefined && node[key] !== false && node[key] !== "") parts.push(`${key}=${node[key]}`);
    lines.push("  ".repeat(depth) + parts.join(" "));
    for (const child of node.children ?? [])
      walk(child, depth + 1);
  };
  walk(await page.accessibility.snapshot(), 0);
  return lines;
}

const browsers = {};
try {
  browsers.ru = await launch("ru");
  browsers.en = await launch("en-US");

  let ru;
  reopen = async () => { ru = await open(browsers.ru); };
  await check(`the page loads in ${browserTitle} without console errors and shows the window`, async () => {
    const log = server.log.length;
    ru = await open(browsers.ru);
    assert.deepEqual(ru.problems, []);
    assert.notEqual(await ru.page.evaluate(() => qtElement("Button1")), null, "no screen-reader tree");
    const moved = server.log.slice(log);
    const bytes = moved.reduce((sum, r) => sum + r.bytes, 0);
    console.log(`  first window ${ru.windowAfter} ms after the page was asked for; moved ${bytes} bytes:`);
    for (const r of moved)
      console.log(`    ${r.status} ${r.path} ${r.bytes} ${r.encoding ?? ""}`);
    assert.ok(moved.every(r => r.status === 200), "a file of the site was not found under its subfolder");
    // At most 2.0 MB with brotli, which browsers ask for from localhost;
    // WebKitGTK asks only for gzip.
    const budget = moved.some(r => r.encoding === "br") ? 2.0e6 : 2.6e6;
    assert.ok(bytes <= budget, `the first load moved ${bytes} bytes, over ${budget}`);
    writeFileSync(join(out, "first-load.txt"), `${ru.windowAfter} ms\n${bytes} bytes\n`);
  });

  await check("the page's title is the window's caption, and the window is centred at its own size", async () => {
    const { page } = ru;
    const caption = await page.evaluate(() => qtElement("TForm1").textContent);
    assert.equal(await page.title(), caption);
    const form = await rectOf(page, "TForm1");
    const shown = await page.evaluate(() => {
      const host = [...document.querySelectorAll("*")].find(e => e.shadowRoot);
      const r = host.shadowRoot.querySelector(".qt-window").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height, pageWidth: innerWidth, pageHeight: innerHeight };
    });
    assert.deepEqual([shown.width, shown.height], [form.width, form.height]);
    assert.ok(shown.width < shown.pageWidth && shown.height < shown.pageHeight, "the window fills the page");
    assert.ok(Math.abs(shown.x * 2 + shown.width - shown.pageWidth) <= 1, "not centred across");
    assert.ok(Math.abs(shown.y * 2 + shown.height - shown.pageHeight) <= 1, "not centred down");
  });

  await check("a click on the button draws the driver's picture, pixel for pixel, and the bar stands at 100", async () => {
    const { page } = ru;
    assert.ok([null, "0"].includes(await attribute(page, "ProgressBar1", "aria-valuenow")), "the bar moved before any draw");
    await draw(page);
    await assertPictureIs(page, ["-1", "0", "-1", "1"]);
    assert.equal(await attribute(page, "ProgressBar1", "aria-valuenow"), "100");
    assert.equal(await attribute(page, "ProgressBar1", "role"), "progressbar");
    await page.screenshot({ path: join(out, "window-web.png") });
  });

  await check("the screen-reader tree names the entries by their labels, the button, the picture and the bar", async () => {
    const lines = await accessibilityLines(ru.page);
    writeFileSync(join(out, "accessibility-tree.txt"), lines.join("\n") + "\n");
    console.log(lines.map(line => "  | " + line).join("\n"));
    const tree = lines.map(line => line.trim().replace(/ focused=true$/, ""));
    for (const [label, value] of [["Pmin", "-1"], ["Pmax", "0"], ["Qmin", "-1"], ["Qmax", "1"]])
      assert.ok(tree.includes(`textbox ${JSON.stringify(label)} value=${JSON.stringify(value)}`), `no entry named ${label}`);
    assert.ok(tree.includes('button "Рисовать"'), "no button");
    const description = await ru.page.evaluate(() => qtElement("Image1").getAttribute("aria-description"));
    assert.ok(tree.some(line => line.startsWith("image ") && line.endsWith(`description=${JSON.stringify(description)}`)),
              "no picture with its description");
    assert.match(description, /-1.*0.*-1.*1/);
    assert.ok(tree.some(line => /^progressbar .*valuemax=100/.test(line)), "no progress bar");
  }, { onlyIn: ["chromium"], why: "the others give a test no accessibility tree (WebDriver has none)" });

  await check("\"abc\" brings up the error box with its text, and the window goes on", async () => {
    const { page } = ru;
    await setEntry(page, 1, "abc");
    assert.equal(await refusedText(page), errorMessage("abc"));
    // Captioned with the program's file name, as on the desktop.
    const captions = await page.evaluate(() => {
      const host = [...document.querySelectorAll("*")].find(e => e.shadowRoot);
      return [...host.shadowRoot.querySelectorAll(".qt-window .window-name")].map(e => e.textContent);
    });
    assert.equal(captions.at(-1), "mandelbrot");
    await page.screenshot({ path: join(out, "error-box-web.png") });
    await closeErrorBox(page);
    await setEntry(page, 1, "-1");
    await draw(page);
    await assertPictureIs(page, ["-1", "0", "-1", "1"]);
  });

  await check("a Russian browser takes \"0,5\" and refuses \"0.5\"", async () => {
    const { page } = ru;
    await setEntry(page, 2, "0,5");
    await draw(page);
    await assertPictureIs(page, ["-1", "0.5", "-1", "1"]);
    await setEntry(page, 2, "0.5");
    assert.equal(await refusedText(page), errorMessage("0.5"));
    await closeErrorBox(page);
  });

  await check("an English browser takes \"0.5\" and refuses \"0,5\"", async () => {
    const en = await open(browsers.en);
    assert.deepEqual(en.problems, []);
    await setEntry(en.page, 2, "0.5");
    await draw(en.page);
    await assertPictureIs(en.page, ["-1", "0.5", "-1", "1"]);
    await setEntry(en.page, 2, "0,5");
    assert.equal(await refusedText(en.page), errorMessage("0,5"));
    assert.deepEqual(en.problems, []);
    await en.page.close();
  });

  await check("the focus starts on Рисовать, and Tab and Shift+Tab go round the window's order, each control focused itself, " +
              "named, with its value", async () => {
    const { page } = await open(browsers.ru);
    const button = { tag: "button", name: "Рисовать", value: null, hidden: false };
    const entries = [["Pmin", "-1"], ["Pmax", "0"], ["Qmin", "-1"], ["Qmax", "1"]]
      .map(([name, value]) => ({ tag: "input", name, value, hidden: false }));
    const pick = f => f && { tag: f.tag, name: f.name, value: f.value, hidden: f.hidden };
    // Chromium also shows what assistive technology is given as focused.
    const spoken = control => ({ role: control.tag === "input" ? "textbox" : "button", name: control.name,
                                 ...(control.value === null ? {} : { value: control.value }) });
    const step = async (key, control, where) => {
      if (key === "Shift+Tab") {
        await page.keyboard.down("Shift");
        await page.keyboard.press("Tab");
        await page.keyboard.up("Shift");
      } else {
        await page.keyboard.press(key);
      }
      await new Promise(resolve => setTimeout(resolve, 100));
      assert.deepEqual(pick(await focused(page)), control, where);
      if (engine === "chromium")
        assert.deepEqual(await accessibleFocus(page), spoken(control), `${where}, to assistive technology`);
    };
    assert.deepEqual(pick(await focused(page)), button, "after load");
    if (engine === "chromium")
      assert.deepEqual(await accessibleFocus(page), spoken(button), "after load, to assistive technology");
    // A key typed now is Рисовать's, as in the window: no entry takes it.
    await page.keyboard.type("5");
    assert.equal(await page.evaluate(() => qtElement("Edit1").value), "-1", "\"5\" went into Pmin");
    for (const [at, control] of [...entries, button].entries())
      await step("Tab", control, `Tab ${at + 1}`);
    for (const [at, control] of [...[...entries].reverse(), button].entries())
      await step("Shift+Tab", control, `Shift+Tab ${at + 1}`);
    await watchForDraw(page);
    await page.keyboard.press(" ");
    await drawn(page);
    await page.close();
  });

  await check("the error box is an alert dialog with its message that takes the focus, and leaves nothing behind", async () => {
    const { page } = await open(browsers.ru);
    await setEntry(page, 1, "abc");
    await refusedText(page);
    const onOk = await focused(page);
    assert.deepEqual([onOk.tag, onOk.name, onOk.hidden], ["button", "OK", false], "the box's focus");
    // The focused OK is the box's own, and the box an alert dialog with its caption and message.
    const box = await page.evaluate(() => {
      let ok = document.activeElement;
      while (ok?.shadowRoot?.activeElement)
        ok = ok.shadowRoot.activeElement;
      const dialog = qtElement("ErrorBox");
      return { role: dialog.getAttribute("role"), name: dialog.getAttribute("aria-label"),
               description: dialog.getAttribute("aria-description"),
               ownsOk: (dialog.getAttribute("aria-owns") ?? "").split(" ").includes(ok.id) };
    });
    assert.deepEqual(box, { role: "alertdialog", name: "mandelbrot", description: errorMessage("abc"), ownsOk: true });
    if (engine === "chromium") {
      const tree = (await accessibilityLines(page)).map(line => line.trim());
      assert.ok(tree.some(line => line.startsWith('alertdialog "mandelbrot"') && line.includes(JSON.stringify(errorMessage("abc")))),
                `no alert dialog in ${JSON.stringify(tree)}`);
    }
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => qtElements("ErrorBox").length === 0, { timeout: 5000 }).catch(() => {});
    assert.deepEqual(await page.evaluate(() => qtElements("ErrorBox").map(e => e.id)), [], "the closed box's elements");
    if (engine === "chromium")
      assert.deepEqual((await accessibilityLines(page)).filter(line => line.includes(errorMessage("abc"))), [],
                       "the box's message is still in the tree");
    await page.close();
  });

  // The narrowest width a page must take, phones held upright and sideways.
  const narrowScreens = [
    { width: 320, height: 568, deviceScaleFactor: 2 },
    { width: 390, height: 844, deviceScaleFactor: 3 },
    { width: 844, height: 390, deviceScaleFactor: 3 },
  ];
  for (const screen of narrowScreens)
    await check(`at ${screen.width} × ${screen.height} CSS px the whole window is in the page, and taps work when scrolled to`, async () => {
      const { page, problems } = await open(browsers.ru, { ...screen, ...(engine === "chromium" ? { isMobile: true, hasTouch: true } : {}) });
      assert.deepEqual(problems, []);
      const shown = await page.evaluate(() => {
        const host = [...document.querySelectorAll("*")].find(e => e.shadowRoot);
        const r = host.shadowRoot.querySelector(".qt-window").getBoundingClientRect();
        return { x: r.x + scrollX, y: r.y + scrollY, width: r.width, height: r.height,
                 pageWidth: document.documentElement.scrollWidth, pageHeight: document.documentElement.scrollHeight };
      });
      const form = await rectOf(page, "TForm1");
      assert.deepEqual([shown.width, shown.height], [form.width, form.height], "the window is not at its own size");
      assert.ok(shown.x >= 0 && shown.y >= 0 && shown.x + shown.width <= shown.pageWidth && shown.y + shown.height <= shown.pageHeight,
                `the window at ${JSON.stringify(shown)} is not all within the page`);
      // Scrolled to, the button is in sight and takes a tap. (A browser's
      // window may not be made as narrow as asked: its own width counts.)
      const button = await rectOf(page, "Button1");
      const [width, height] = await page.evaluate(() => [innerWidth, innerHeight]);
      await scrollPage(page, { x: Math.max(0, Math.ceil(button.x + button.width - width + 24)),
                               y: Math.max(0, Math.ceil(button.y + button.height - height + 24)) });
      const reached = await rectOf(page, "Button1");
      assert.ok(reached.x >= 0 && reached.y >= 0 && reached.x + reached.width <= width && reached.y + reached.height <= height,
                `the button is at ${JSON.stringify(reached)} when scrolled to`);
      await draw(page, tapOn);
      assert.equal(await attribute(page, "ProgressBar1", "aria-valuenow"), "100");
      // Scrolled to the picture, which at 320 CSS px does not fit beside the
      // page's margin.
      await page.evaluate(() => scrollTo({ left: 0, top: 0, behavior: "instant" }));
      const picture = await rectOf(page, "Image1");
      await scrollPage(page, { x: Math.max(0, Math.ceil(picture.x + picture.width - width + 4)),
                               y: Math.max(0, Math.ceil(picture.y + picture.height - height + 4)) });
      await assertGridIs(page, ["-1", "0", "-1", "1"], await page.evaluate(() => devicePixelRatio));
      await page.screenshot({ path: join(out, `window-${screen.width}x${screen.height}.png`) });
      await page.close();
    });

  // Whole ratios, and the fractions of Windows' scaling and browsers' zoom.
  for (const ratio of [1, 1.25, 1.5, 1.75, 2, 3])
    await check(`at a device pixel ratio of ${ratio} each picture pixel is the same whole number of device pixels`, async () => {
      // WebKitGTK's at its own scale, in a browser of its own.
      const scaled = engine === "webkit" && ratio !== 1 ? await engines.webkit.launch("ru", { scale: ratio }) : null;
      try {
        const { page, problems } = await open(scaled ?? browsers.ru, { width: 760, height: 520, deviceScaleFactor: ratio });
        assert.deepEqual(problems, []);
        assert.equal(await page.evaluate(() => devicePixelRatio), ratio);
        await draw(page);
        await assertGridIs(page, ["-1", "0", "-1", "1"], ratio);
        await page.screenshot({ path: join(out, `window-at-${ratio}.png`) });
        await page.close();
      } finally {
        await scaled?.close();
      }
    }, { onlyIn: Number.isInteger(ratio) ? undefined : anyRatio,
         why: "WebDriver sets no device pixel ratio, and GTK 3 scales WebKitGTK by whole numbers only" });

  await check("axe-core finds nothing critical or serious on load, after a draw and with the error box up", async () => {
    const { page } = await open(browsers.ru);
    await assertAudited(page, "on load");
    await draw(page);
    await assertAudited(page, "after a draw");
    await setEntry(page, 1, "abc");
    await refusedText(page);
    await assertAudited(page, "with the error box up");
    await page.close();
  });

  await check("on a phone's network (Slow 4G: 1.6 Mbit/s, 150 ms) the window is up within 12 s", async () => {
    const page = await browsers.ru.newPage();
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const client = await page.createCDPSession();
    await client.send("Network.enable");
    await client.send("Network.setCacheDisabled", { cacheDisabled: true });
    await client.send("Network.emulateNetworkConditions",
                      { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 });
    const started = Date.now();
    await page.goto(server.root);
    await page.waitForFunction(() => !document.getElementById("screen").classList.contains("waiting"), { timeout: 60000 });
    const after = Date.now() - started;
    console.log(`  the window up ${after} ms after the page was asked for`);
    writeFileSync(join(out, "slow-4g.txt"), `${after} ms\n`);
    assert.ok(after <= 12000, `the window was up after ${after} ms`);
    await page.close();
  }, { onlyIn: ["chromium"], why: throttledOnlyThere });

  await check("the page tells how far the download is", async () => {
    const slow = await browsers.en.newPage();
    await slow.evaluateOnNewDocument(() => {
      window.statusLines = [];
      new MutationObserver(() => {
        const line = document.getElementById("status")?.textContent;
        if (line && line !== window.statusLines.at(-1))
          window.statusLines.push(line);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const client = await slow.createCDPSession();
    await client.send("Network.enable");
    await client.send("Network.emulateNetworkConditions",
                      { offline: false, latency: 20, downloadThroughput: 4 << 20, uploadThroughput: 1 << 20 });
    await slow.goto(server.root);
    await slow.waitForFunction(() => !document.getElementById("screen").classList.contains("waiting"), { timeout: 60000 });
    const lines = await slow.evaluate(() => window.statusLines);
    const percents = lines.map(line => line.match(/(\d+) %/)?.[1]).filter(Boolean).map(Number);
    assert.ok(percents.length >= 3 && percents.at(-1) === 100, `the progress line said ${JSON.stringify(lines)}`);
    await slow.close();
  }, { onlyIn: ["chromium"], why: throttledOnlyThere });

  await check("a browser without WebAssembly is told, in the page's language, why nothing runs and what to do", async () => {
    // Taken away before the page runs, or (WebKitGTK, which runs no script
    // before the page's own) refused by the server's content security policy.
    const refusing = engine === "webkit" ? await serve(site, prefix, { "Content-Security-Policy": "script-src 'self' 'unsafe-inline'" }) : null;
    const bare = await browsers.en.newPage();
    try {
      if (!refusing)
        await bare.evaluateOnNewDocument(() => { delete window.WebAssembly; });
      await bare.goto((refusing ?? server).root);
      await bare.waitForFunction(() => /WebAssembly/.test(document.getElementById("status").textContent), { timeout: 10000 });
      assert.match(await bare.evaluate(() => document.getElementById("status").textContent),
                   /^В этом браузере выключен или заблокирован WebAssembly.*Разрешите.*другом браузере\.$/);
    } finally {
      await bare.close();
      await refusing?.stop();
    }
  });
} finally {
  for (const browser of Object.values(browsers))
    await browser.close();
  await server.stop();
}

const failed = results.filter(r => !r.ok && !r.skipped);
const passed = results.filter(r => r.ok);
const skipped = results.length - passed.length - failed.length;
console.log(`${browserTitle}: ${passed.length} of ${results.length} page tests passed` + (skipped ? `, ${skipped} skipped` : "") +
            (runAgain ? ` (${runAgain} run again after the web process crashed)` : ""));
process.exit(failed.length === 0 && passed.length > 0 ? 0 : 1);
