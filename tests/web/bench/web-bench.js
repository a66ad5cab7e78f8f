// The browser's half of bench/web (bench_web runs it): signs in to a running
// brv-web with headless Chromium and prints one JSON line of figures.
//   node web-bench.js first-paint URL PASSWORD_FILE RUNS
//     ms from the click that opens the embedded item to the frame after the
//     one that first drew its grid rows, one figure per run (a fresh page each)
//   node web-bench.js sign-in-paint URL PASSWORD_FILE RUNS
//     ms from the click on "Entrar" of a sign-in page that links to the
//     embedded item to the frame after the one that first drew its grid
//     rows (sign-in, the screen page's load and the item's opening), one
//     figure per run in a fresh browser context
//   node web-bench.js sign-in-choose-paint URL PASSWORD_FILE RUNS
//     the same from a sign-in page that links nowhere: the start page comes,
//     and its button that opens the item is clicked as soon as it is enabled
//   node web-bench.js keys URL PASSWORD_FILE SAMPLES
//     ms from a digit's keydown in a month cell to the grid's DOM showing it
//     (the mutation in the frame that paints it), one figure per key
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const puppeteer = require(path.join(__dirname, "..", "node_modules", "puppeteer-core"));

const [mode, base, passwordFile, countText] = process.argv.slice(2);
const count = Number(countText || 5);
const password = fs.readFileSync(passwordFile, "utf8").trim();

async function signIn(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(base + "/");
  await page.type("#operator", "0042");
  await page.type("#password", password);
  await Promise.all([page.waitForNavigation(), page.click("#enter")]);
  await page.waitForFunction(() => document.querySelector("#items").options.length > 0);
  return page;
}

// Opens the first item; resolves with the ms to its first painted grid rows.
function openTimed(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const t0 = performance.now();
    document.getElementById("openEmbedded").click();
    const check = () => {
      // This frame's callbacks run after the previous frame was painted.
      if (window.brv.painted > 0 && document.querySelector('[data-control="dbgPadrao"] .row')) resolve(performance.now() - t0);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }));
}

async function firstPaint(browser) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const page = await signIn(browser);
    out.push(await openTimed(page));
    await page.close();
  }
  return { firstPaint: out };
}

// Times are performance.timeOrigin + performance.now(): a clock that the
// sign-in page and the screen page it leads to share.
// With `chooser`, the sign-in page links nowhere: the start page comes, and
// its "open" is clicked as soon as it can be.
async function signInPaint(browser, chooser) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(base + (chooser ? "/static/login.html" : "/static/login.html?mode=embedded&item=0"));
    await page.type("#operator", "0042");
    await page.type("#password", password);
    const [, t0] = await Promise.all([page.waitForNavigation(), page.evaluate(() => {
      const now = performance.timeOrigin + performance.now();
      document.getElementById("enter").click();
      return now;
    })]);
    const painted = await page.waitForFunction(() => {
      const open = document.getElementById("openEmbedded");
      const chooserShown = !document.getElementById("chooser").hidden;
      if (chooserShown && open && !open.disabled && !window.benchOpened) {
        window.benchOpened = true;
        open.click();
      }
      return window.brv && window.brv.painted > 0 && document.querySelector('[data-control="dbgPadrao"] .row')
        ? performance.timeOrigin + performance.now() : 0;
    }, { polling: "raf", timeout: 60000 });
    out.push((await painted.jsonValue()) - t0);
    await context.close();
  }
  return { signInPaint: out };
}

async function keys(browser) {
  const page = await signIn(browser);
  await openTimed(page);
  const rows = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp.rowCount);
  // Watch the grid: the time of the mutation that shows the expected text.
  await page.evaluate(() => {
    window.bench = { t0: 0, expect: null, samples: [] };
    document.addEventListener("keydown", (e) => { if (/^[0-9]$/.test(e.key)) window.bench.t0 = performance.now(); }, true);
    const grid = document.querySelector('[data-control="dbgPadrao"] .body');
    new MutationObserver(() => {
      const b = window.bench;
      if (!b.t0 || b.expect === null) return;
      const cell = grid.querySelector(".cell.editing");
      if (cell && cell.textContent === b.expect) {
        b.samples.push(performance.now() - b.t0);
        b.t0 = 0;
        b.expect = null;
      }
    }).observe(grid, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const editing = () => page.evaluate(() => document.querySelector('[data-control="dbgPadrao"] .cell.editing')?.textContent ?? null);
  let row = 0;
  const month = ["VRORCAMENTOJAN", "VRORCAMENTOFEV", "VRORCAMENTOMAR"];
  while ((await page.evaluate(() => window.bench.samples.length)) < count) {
    // A cell further down each round: the grid scrolls through its rows.
    row = (row + 997) % rows;
    const field = month[row % month.length];
    await page.evaluate((r, f) => window.brv.send({ cmd: "cells", grid: "dbgPadrao", row: r, field: f, toRow: r, toField: f }), row, field);
    await page.waitForFunction((r, f) => {
      const g = window.brv.state.forms[0].grids.dbgPadrao;
      return g.row === r && g.field === f && document.querySelector(`[data-control="dbgPadrao"] .row[data-row="${r}"] [data-field="${f}"].focus`);
    }, { timeout: 30000 }, row, field);
    for (const digit of "12345") {
      const before = (await editing()) ?? "";
      const n = await page.evaluate(() => window.bench.samples.length);
      await page.evaluate((t) => { window.bench.expect = t; }, before + digit);
      await page.keyboard.press(digit);
      await page.waitForFunction((k) => window.bench.samples.length > k, { timeout: 30000 }, n);
    }
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector('[data-control="dbgPadrao"] .cell.editing'), { timeout: 30000 });
  }
  const samples = await page.evaluate(() => window.bench.samples);
  await page.close();
  return { rows, keys: samples };
}

(async () => {
  const browser = await puppeteer.launch({ executablePath: process.env.BRV_CHROMIUM || "/usr/bin/chromium",
    headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const result = mode === "keys" ? await keys(browser)
      : mode === "sign-in-paint" ? await signInPaint(browser, false)
      : mode === "sign-in-choose-paint" ? await signInPaint(browser, true) : await firstPaint(browser);
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
// Failures go to standard output, which bench_web shows.
})().catch((e) => { console.log(String((e && e.stack) || e)); process.exit(1); });
