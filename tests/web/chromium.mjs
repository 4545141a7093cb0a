// What the page's tests and its benchmark share: Debian's Chromium, and
// Qt's accessible elements of the window's controls in the page.
//   launch(language)  Chromium, headless, in that language
//   findElement       a script for evaluateOnNewDocument that gives the page
//                     qtElements(name), every element of the control of
//                     that object name, oldest first, and qtElement(name),
//                     the newest or null
import puppeteer from "puppeteer-core";

export async function launch(language) {
  return puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Chromium takes the page's languages from --accept-lang, the rest from --lang.
    args: ["--no-sandbox", `--lang=${language}`, `--accept-lang=${language}`, "--force-device-scale-factor=1"],
  });
}

// Oldest first: Qt leaves the elements of a closed error box in the page,
// and the next box's have the same id.
export const findElement = `
  window.qtElements = name => {
    const found = [];
    for (const host of document.querySelectorAll("*"))
      if (host.shadowRoot)
        found.push(...[...host.shadowRoot.querySelectorAll("[id]")].filter(e => e.id === name || e.id.endsWith("." + name)));
    return found;
  };
  window.qtElement = name => qtElements(name).at(-1) ?? null;`;
