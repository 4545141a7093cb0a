// Lighthouse on the page in Debian's Chromium, as a phone (its mobile form
// factor, with its simulated Slow 4G and a four times slower processor):
// every audit of accessibility, best practices and SEO passes, and the
// performance figures are reported. The report is left in OUT.
// Usage: node lighthouse.mjs SITE OUT
import { writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import lighthouse from "lighthouse";
import { launch } from "./chromium.mjs";
import { serve } from "./serve.mjs";

const [site, out] = process.argv.slice(2);
mkdirSync(out, { recursive: true });
const server = await serve(site, "/some/sub/folder/mandelbrot/");
const browser = await launch("ru");
let lhr;
try {
  const page = await browser.newPage();
  const result = await lighthouse(server.root, {
    output: ["json", "html"], logLevel: "error", formFactor: "mobile",
    onlyCategories: ["performance", "accessibility", "best-practices", "seo"],
  }, undefined, page);
  lhr = result.lhr;
  writeFileSync(join(out, "lighthouse.json"), result.report[0]);
  writeFileSync(join(out, "lighthouse.html"), result.report[1]);
} finally {
  await browser.close();
  await server.stop();
}

const seconds = id => `${(lhr.audits[id].numericValue / 1000).toFixed(1)} s`;
const { throttling } = lhr.configSettings;
console.log(`Lighthouse ${lhr.lighthouseVersion}, ${lhr.configSettings.formFactor}, ${lhr.configSettings.throttlingMethod}d ` +
            `${throttling.rttMs} ms, ${(throttling.throughputKbps / 1000).toFixed(1)} Mbit/s, ` +
            `the processor ${throttling.cpuSlowdownMultiplier} times slower`);
console.log("  " + Object.values(lhr.categories).map(c => `${c.title} ${Math.round(c.score * 100)}`).join(", "));
console.log(`  first contentful paint ${seconds("first-contentful-paint")}, largest contentful paint ` +
            `${seconds("largest-contentful-paint")}, speed index ${seconds("speed-index")}, ` +
            `interactive ${seconds("interactive")}, total blocking time ${seconds("total-blocking-time")}`);

// What "pass" means here: a scored audit at its full score. Manual audits
// are a person's to do, informative ones score nothing.
const failed = [];
for (const id of ["accessibility", "best-practices", "seo"]) {
  const category = lhr.categories[id];
  const audits = category.auditRefs.map(ref => lhr.audits[ref.id]);
  const by = mode => audits.filter(a => a.scoreDisplayMode === mode).map(a => a.id);
  const notPassed = audits.filter(a => a.scoreDisplayMode === "error" ||
                                       (["binary", "numeric", "metricSavings"].includes(a.scoreDisplayMode) && a.score < 1));
  console.log(`  ${category.title}: ${audits.length - notPassed.length} of ${audits.length} audits passed or not for this page`);
  console.log(`    not applicable: ${by("notApplicable").join(", ") || "none"}`);
  if (by("manual").length)
    console.log(`    for a person to check: ${by("manual").join(", ")}`);
  for (const audit of notPassed) {
    const items = (audit.details?.items ?? []).map(item => item.node?.selector ?? item.source?.url ?? item.url ?? item.description)
      .filter(Boolean);
    failed.push(audit.id);
    console.log(`    FAIL ${audit.id} (${audit.title}): ${audit.errorMessage ?? items.join(", ")}`);
  }
}
writeFileSync(join(out, "lighthouse.txt"),
              Object.values(lhr.categories).map(c => `${c.id} ${Math.round(c.score * 100)}`).join("\n") + "\n" +
              ["first-contentful-paint", "largest-contentful-paint", "speed-index", "interactive", "total-blocking-time"]
                .map(id => `${id} ${Math.round(lhr.audits[id].numericValue)} ms`).join("\n") + "\n");
console.log(failed.length ? `Lighthouse: ${failed.length} audits not passed: ${failed.join(", ")}`
                          : "Lighthouse: every accessibility, best-practices and SEO audit passed");
process.exit(failed.length ? 1 : 0);
