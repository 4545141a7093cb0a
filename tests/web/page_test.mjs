// The page in Debian's Chromium, headless, driven as a user would: real
// clicks and keys on Qt's canvas, the picture compared pixel for pixel with
// the driver's, the error box and the screen-reader tree read from what
// Chromium gives assistive technology.
// Usage: node page_test.mjs SITE DRIVER OUT
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launch, findElement } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const [site, driver, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
// Served from a subfolder, as from any host that is not the site's own.
const prefix = "/some/sub/folder/mandelbrot/";
const server = await serve(site, prefix);
const scratch = mkdtempSync(join(tmpdir(), "page-test-"));
const errorMessage = text => `'${text}' is not a valid floating point value.`;

const results = [];
async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`PASS ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}: ${error.stack ?? error}`);
  }
}

// Opens the page and waits for the window and its screen-reader tree.
async function open(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 760, height: 520 });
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

async function setEntry(page, number, text) {
  await clickOn(page, `Edit${number}`);
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.type(text);
}

const attribute = (page, name, which) => page.evaluate((n, w) => qtElement(n)?.getAttribute(w) ?? null, name, which);

// Presses "Рисовать" and waits for the draw's end: the picture's new
// description, which the window sets once the bar stands at the end.
async function draw(page) {
  await page.evaluate(() => { qtElement("Image1").removeAttribute("aria-description"); });
  await clickOn(page, "Button1");
  await page.waitForFunction(() => (qtElement("Image1").getAttribute("aria-description") ?? "") !== "", { timeout: 20000 });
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

// RGBA pixels of PNG images, decoded by the browser itself.
async function pixelsOf(page, pngs) {
  return page.evaluate(async encoded => {
    const decoded = [];
    for (const base64 of encoded) {
      const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }), { colorSpaceConversion: "none" });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      decoded.push({ width: bitmap.width, height: bitmap.height,
                     data: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) });
    }
    return decoded;
  }, pngs.map(png => Buffer.from(png).toString("base64")));
}

function driverPicture(entries) {
  const file = join(scratch, `driver-${entries.join("_")}.png`);
  execFileSync(driver, ["-o", file, "--", ...entries], { env: { ...process.env, LC_ALL: "C.UTF-8" } });
  return readFileSync(file);
}

async function assertPictureIs(page, entries) {
  // Qt paints what was drawn at the browser's next frame.
  await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const r = await rectOf(page, "Image1");
  const shot = await page.screenshot({ clip: r, type: "png" });
  const [shown, expected] = await pixelsOf(page, [shot, driverPicture(entries)]);
  assert.equal(`${shown.width}x${shown.height}`, `${expected.width}x${expected.height}`, "picture size");
  let differing = 0;
  for (let i = 0; i < expected.data.length; i += 4)
    if (shown.data[i] !== expected.data[i] || shown.data[i + 1] !== expected.data[i + 1] || shown.data[i + 2] !== expected.data[i + 2])
      ++differing;
  assert.equal(differing, 0, `pixels differing from the driver's picture of ${entries.join(" ")}`);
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
  await check("the page loads in Chromium without console errors and shows the window", async () => {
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
    assert.ok(bytes <= 6e6, `the first load moved ${bytes} bytes`);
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
    const tree = lines.map(line => line.trim());
    for (const [label, value] of [["Pmin", "-1"], ["Pmax", "0"], ["Qmin", "-1"], ["Qmax", "1"]])
      assert.ok(tree.includes(`textbox ${JSON.stringify(label)} value=${JSON.stringify(value)}`), `no entry named ${label}`);
    assert.ok(tree.includes('button "Рисовать"'), "no button");
    const description = await ru.page.evaluate(() => qtElement("Image1").getAttribute("aria-description"));
    assert.ok(tree.some(line => line.startsWith("image ") && line.endsWith(`description=${JSON.stringify(description)}`)),
              "no picture with its description");
    assert.match(description, /-1.*0.*-1.*1/);
    assert.ok(tree.some(line => /^progressbar .*valuemax=100/.test(line)), "no progress bar");
  });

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

  await check("the page tells how far the download is, and a browser without WebAssembly why nothing runs", async () => {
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

    const bare = await browsers.en.newPage();
    await bare.evaluateOnNewDocument(() => { delete window.WebAssembly; });
    await bare.goto(server.root);
    await bare.waitForFunction(() => /WebAssembly/.test(document.getElementById("status").textContent), { timeout: 10000 });
    assert.match(await bare.evaluate(() => document.getElementById("status").textContent), /cannot run WebAssembly/);
    await bare.close();
  });
} finally {
  for (const browser of Object.values(browsers))
    await browser.close();
  await server.stop();
}

const failed = results.filter(r => !r.ok);
console.log(`${results.length - failed.length} of ${results.length} page tests passed`);
process.exit(failed.length === 0 && results.length > 0 ? 0 : 1);
