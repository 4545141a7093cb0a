// Times a draw in the page in Debian's Chromium: the click on "Рисовать"
// until the window has drawn and described the picture, as the user gets
// it; then, in the same page, the Draw command against the plain loop, both
// compiled to WebAssembly, without the window. A benchmark: it prints
// figures and checks nothing about them.
// Usage: node page_bench.mjs SITE BENCH
import { copyFileSync, mkdtempSync, cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, findElement } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const [site, bench] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "page-bench-"));
cpSync(site, folder, { recursive: true });
for (const file of ["web_draw_benchmark.js", "web_draw_benchmark.wasm"])
  copyFileSync(join(bench, file), join(folder, file));
const server = await serve(folder, "/");
const browser = await launch("en-US");
const clicks = 20;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 760, height: 520 });
  const printed = [];
  page.on("console", message => printed.push(message.text()));
  page.on("pageerror", error => printed.push(`page error: ${error.message}`));
  await page.evaluateOnNewDocument(findElement);
  await page.goto(server.root);
  await page.waitForFunction(() => !document.getElementById("screen").classList.contains("waiting"), { timeout: 60000 });
  await page.waitForFunction(() => qtElement("Button1") !== null, { timeout: 20000 });
  const r = await page.evaluate(() => {
    const r = qtElement("Button1").getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const times = [];
  for (let n = 0; n < clicks; ++n) {
    await page.evaluate(() => qtElement("Image1").removeAttribute("aria-description"));
    const started = Date.now();
    await page.mouse.click(r.x, r.y);
    await page.waitForFunction(() => (qtElement("Image1").getAttribute("aria-description") ?? "") !== "", { polling: "mutation" });
    times.push(Date.now() - started);
  }
  times.sort((a, b) => a - b);
  console.log(`chromium ${await browser.version()}`);
  console.log(`click to drawn picture, default view, ${clicks} clicks: best ${times[0]} ms, median ${times[clicks >> 1]} ms`);
  await page.addScriptTag({ url: "web_draw_benchmark.js" });
  await page.waitForFunction(() => true);
  for (let waited = 0; !printed.includes("done") && waited < 300; ++waited)
    await new Promise(resolve => setTimeout(resolve, 200));
  console.log(printed.slice(printed.findIndex(line => line.startsWith("targets:"))).join("\n"));
} finally {
  await browser.close();
  await server.stop();
}
