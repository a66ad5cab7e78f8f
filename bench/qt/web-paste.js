// The browser's half of bench_qt_paste: signs in to a running brv-web with
// headless Chromium, opens the embedded item, makes the first row's JAN cell
// current and pastes a block there as a person does (a paste event carrying
// the text); prints one JSON line: {"ms": ...}, the milliseconds from the
// paste event to the frame after the one whose grid shows the block's last
// row pasted.
//   node web-paste.js URL PASSWORD_FILE BLOCK_FILE LAST_ROW LAST_TEXT
// LAST_TEXT is what the last row's DEZ cell shows once the paste is done.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const puppeteer = require(path.join(__dirname, "..", "..", "tests", "web", "node_modules", "puppeteer-core"));

const [base, passwordFile, blockFile, lastRowText, lastText] = process.argv.slice(2);
const password = fs.readFileSync(passwordFile, "utf8").trim();
const block = fs.readFileSync(blockFile, "utf8");
const lastRow = Number(lastRowText);

async function openItem(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(base + "/");
  await page.type("#operator", "0042");
  await page.type("#password", password);
  await Promise.all([page.waitForNavigation(), page.click("#enter")]);
  await page.waitForFunction(() => document.querySelector("#items").options.length > 0);
  await page.click("#openEmbedded");
  await page.waitForFunction(() => window.brv.painted > 0 && document.querySelector('[data-control="dbgPadrao"] .row'),
    { timeout: 60000 });
  await page.evaluate(() => window.brv.send({ cmd: "cells", grid: "dbgPadrao", row: 0, field: "VRORCAMENTOJAN",
    toRow: 0, toField: "VRORCAMENTOJAN" }));
  await page.waitForFunction(() => {
    const g = window.brv.state.forms[0].grids.dbgPadrao;
    return g.row === 0 && g.field === "VRORCAMENTOJAN";
  }, { timeout: 30000 });
  return page;
}

function pasteTimed(page) {
  return page.evaluate((text, row, expect) => new Promise((resolve) => {
    const data = new DataTransfer();
    data.setData("text/plain", text);
    const t0 = performance.now();
    document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    const check = () => {
      const g = window.brv.state.forms[0].grids.dbgPadrao;
      const cell = document.querySelector(`[data-control="dbgPadrao"] .row[data-row="${row}"] [data-field="VRORCAMENTODEZ"]`);
      // This frame's callbacks run after the previous frame was painted.
      if (g.row === row && cell && cell.textContent.trim() === expect) resolve(performance.now() - t0);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }), block, lastRow, lastText);
}

(async () => {
  const browser = await puppeteer.launch({ executablePath: process.env.BRV_CHROMIUM || "/usr/bin/chromium",
    headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const page = await openItem(browser);
    const ms = await pasteTimed(page);
    await page.close();
    console.log(JSON.stringify({ ms }));
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
