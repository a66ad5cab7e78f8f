// What the browser tests share: a signed-in page of its own, the screen's
// database, and waits for what a page shows.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");

const base = process.env.BRV_WEB_URL;
const password = fs.readFileSync(process.env.BRV_TEST_PASSWORD_FILE, "utf8").trim();

function sql(query) {
  return execFileSync("sqlite3", [process.env.BRV_TEST_DB, query], { encoding: "utf8" }).trim();
}

// Each page signs in in a browser context of its own, so that one test's
// session never stands in another's way.
async function signIn(browser, mode, viewport = { width: 1100, height: 820 }) {
  const page = await (await browser.createBrowserContext()).newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(base + "/");
  await page.type("#operator", "0042");
  await page.type("#password", password);
  await Promise.all([page.waitForNavigation(), page.click("#enter")]);
  assert.match(page.url(), /screen\.html$/);
  await page.waitForFunction(() => document.querySelector("#items").options.length > 0);
  await page.click(mode === "embedded" ? "#openEmbedded" : "#openStandalone");
  await page.waitForFunction(() => window.brv.state && window.brv.painted > 0, { timeout: 20000 });
  // Every text the status bar and the layer over the screen show from now on.
  await page.evaluate(() => {
    window.shown = { status: [], overlay: [] };
    const watch = (id, list) => {
      const node = document.getElementById(id);
      let last = "";
      new MutationObserver(() => {
        const text = node.hidden ? "" : node.textContent;
        if (text && text !== last) list.push(text);
        last = text;
      }).observe(node, { subtree: true, childList: true, characterData: true, attributes: true });
    };
    watch("status", window.shown.status);
    watch("overlay", window.shown.overlay);
  });
  return page;
}

// What the screen's database holds of a product's months.
function months(products, row) {
  const at = (f) => products.rows[row][products.fields.indexOf(f)];
  return sql(`SELECT ${MONTHS.join(" || '|' || ")} FROM PRODITEMORCAOP WHERE CDFILIAL='${at("CDFILIAL")}' ` +
             `AND CDPRODUTO='${at("CDPRODUTO")}' AND NRANOORCAOP='2026' AND CDDESPPREV='001'`).split("|").map(Number);
}
const MONTHS = ["JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"].map((m) => "VRORCAMENTO" + m);

// Waits until the database holds `want` for the product's months (a save
// goes to the server as the row is posted).
async function stored(products, row, want) {
  let got = [];
  for (let i = 0; i < 150; i++) {
    got = months(products, row);
    if (JSON.stringify(got) === JSON.stringify(want)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepStrictEqual(got, want, `the months of row ${row}`);
}

// A text the page may never show: the driver's or the gateway's words, or a
// path of the server's machine.
const INTERNAL = /(^|[\s'"(:=])~?\/[\w.-]|is disabled|is hidden|refused|dialog is open|not open yet|json|std::/;

// Waits until the active form's grid cell shows `text`.
async function cellShows(page, grid, row, field, text) {
  await page.waitForFunction((g, r, f, t) => {
    const cell = document.querySelector(`[data-control="${g}"] .row[data-row="${r}"] [data-field="${f}"]`);
    return cell && cell.textContent === t;
  }, { timeout: 15000 }, grid, row, field, text);
}

async function clickCell(page, grid, row, field) {
  const sel = `[data-control="${grid}"] .row[data-row="${row}"] [data-field="${field}"]`;
  await page.waitForSelector(sel);
  await page.$eval(sel, (c) => c.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
  await page.waitForFunction((g, r, f) => {
    const form = window.brv.state.forms.find((x) => x.active);
    return form.grids[g].row === r && form.grids[g].field === f;
  }, { timeout: 10000 }, grid, row, field);
}

async function answerIfAsked(page, button) {
  const box = await page.waitForSelector(`#overlay [data-answer="${button}"]`, { timeout: 3000 }).catch(() => null);
  if (box) await box.click();
}

module.exports = { base, password, sql, signIn, months, MONTHS, stored, INTERNAL, cellShows, clickCell, answerIfAsked };
