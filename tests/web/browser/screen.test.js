// The screen in headless Chromium against a real brv-server and brv-web
// (run-browser-tests.sh starts both; the last test restarts the server).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { spawn } = require("node:child_process");
const puppeteer = require("puppeteer-core");

let browser;

before(async () => {
  browser = await puppeteer.launch({ executablePath: process.env.BRV_CHROMIUM, headless: true,
    args: ["--no-sandbox", "--disable-gpu"] });
});
after(async () => { await browser.close(); });

const pages = require("./pages.js");
const { sql, months, stored, INTERNAL, cellShows, clickCell, answerIfAsked } = pages;
const signIn = (mode, viewport) => pages.signIn(browser, mode, viewport);

test("embedded: controls at their places, totals not cut off; a month typed reaches the server's database; a pasted block fills its cells", async () => {
  const page = await signIn("embedded");
  const form = await page.evaluate(() => window.brv.state.forms[0]);
  const products = form.datasets.cdsProdDesp;
  assert.ok(products.rowCount > 10, "the item's products are shown");
  // Only the rows in sight are in the page, and only the rows around them came.
  const domRows = await page.$$eval('[data-control="dbgPadrao"] .row', (r) => r.length);
  assert.ok(domRows < 60, `${domRows} rows in the page for ${products.rowCount}`);
  assert.ok(Object.keys(products.display).length <= 100, `${Object.keys(products.display).length} rows sent`);

  // Controls stand where the screen puts them inside their containers; the
  // product grid grew with the page, and the totals below it moved down as much.
  const { grew, places } = await page.evaluate(() => {
    const form = window.brv.state.forms[0];
    const client = document.querySelector(`[data-form="${form.name}"] .client`).getBoundingClientRect();
    const grew = document.querySelector('[data-control="panDbgPadrao"]').offsetHeight - form.controls.panDbgPadrao.height;
    const places = [["sbtGravar", 0], ["medCdFilial", 0], ["edtNmDespesa", 0], ["lblCodTela", 0], ["dbgProdDespTot", grew]]
      .map(([name, down]) => {
        let x = 0, y = down;
        for (let c = form.controls[name]; c; c = c.parent ? form.controls[c.parent] : null) { x += c.left; y += c.top; }
        const r = document.querySelector(`[data-control="${name}"]`).getBoundingClientRect();
        return { name, want: [x, y], got: [r.left - client.left, r.top - client.top] };
      });
    return { grew, places };
  });
  assert.ok(grew > 0, "the product grid grew with the page");
  for (const p of places) assert.deepStrictEqual(p.got, p.want, p.name);
  // No total is cut off in its cell.
  const cut = await page.$$eval('[data-control="dbgProdDespTot"] .row .cell',
                                (cells) => cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent));
  assert.deepStrictEqual(cut, []);

  // Scrolled to its end, the grid asks for the last rows and draws them (a
  // change that moves the current row may scroll it back: scrolled again).
  const last = products.rowCount - 1;
  assert.ok(!(String(last) in products.display), "the last row did not come with the first rows");
  await page.waitForFunction((r) => {
    const body = document.querySelector('[data-control="dbgPadrao"] .body');
    body.scrollTop = body.scrollHeight;
    const ds = window.brv.state.forms[0].datasets.cdsProdDesp;
    const cell = document.querySelector(`[data-control="dbgPadrao"] .row[data-row="${r}"] .cell`);
    return ds.display[r] && cell && cell.textContent !== "" &&
           cell.textContent === String(ds.display[r][ds.fields.indexOf(cell.dataset.field)] ?? "");
  }, { timeout: 15000 }, last);
  const held = await page.evaluate(() => Object.keys(window.brv.state.forms[0].datasets.cdsProdDesp.display).length);
  assert.ok(held <= 200, `${held} rows held after the scroll`);
  await page.$eval('[data-control="dbgPadrao"] .body', (b) => { b.scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('[data-control="dbgPadrao"] .row[data-row="0"] .cell')?.textContent,
                             { timeout: 15000 });

  await clickCell(page, "dbgPadrao", 0, "VRORCAMENTOJAN");
  await page.keyboard.type("4321,5");
  await page.keyboard.press("Enter");
  await cellShows(page, "dbgPadrao", 0, "VRORCAMENTOJAN", "4.321,50");

  // A block from a spreadsheet: the clipboard command, then Ctrl+V.
  await clickCell(page, "dbgPadrao", 1, "VRORCAMENTOJAN");
  await page.$eval('[data-control="dbgPadrao"] .body', (body) => {
    const data = new DataTransfer();
    data.setData("text/plain", "11,00\t12,00\n21,00\t22,00\n");
    body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await answerIfAsked(page, "Yes");
  await cellShows(page, "dbgPadrao", 2, "VRORCAMENTOFEV", "22,00");
  await cellShows(page, "dbgPadrao", 1, "VRORCAMENTOJAN", "11,00");
  const patches = await page.evaluate(() => window.brv.counts);
  assert.strictEqual(patches.state, 1, "one snapshot, then changes");
  assert.ok(patches.patch > 0);

  await page.click('[data-control="sbtGravar"]');
  await answerIfAsked(page, "Yes");
  const code = products.rows[0][products.fields.indexOf("CDPRODUTO")];
  const branch = products.rows[0][products.fields.indexOf("CDFILIAL")];
  let saved = "";
  for (let i = 0; i < 100 && saved !== "4321.5"; i++) {
    saved = sql(`SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE CDFILIAL='${branch}' AND CDPRODUTO='${code}' ` +
                `AND NRANOORCAOP='2026' AND CDDESPPREV='001'`);
    if (saved !== "4321.5") await new Promise((r) => setTimeout(r, 100));
  }
  assert.strictEqual(saved, "4321.5");
  await page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, "embedded.png") });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// The texts of the drawn cells of a grid that their cells cut off.
function cutCells(page, grid) {
  return page.$$eval(`[data-control="${grid}"] .row .cell`,
                     (cells) => cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent));
}

test("embedded: a save is told on the status line at the foot, over nothing, and the text goes; Ctrl+F opens Procurar and Escape closes it", async () => {
  const page = await signIn("embedded");
  await clickCell(page, "dbgPadrao", 3, "VRORCAMENTOMAR");
  await page.keyboard.type("12");
  await page.keyboard.press("Enter");
  const line = '[data-control="stbMensagem"]';
  await page.waitForFunction((sel) => {
    const n = document.querySelector(sel);
    return n && !n.hidden && /^Valores gravados às \d\d:\d\d$/.test(n.textContent);
  }, { timeout: 15000 }, line);
  const overlaps = await page.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    const client = document.querySelector('[data-form="frmProdDesp"] .client').getBoundingClientRect();
    const over = ["panMenu", "pgcPadrao"].filter((name) => {
      const o = document.querySelector(`[data-control="${name}"]`).getBoundingClientRect();
      return o.left < r.right && r.left < o.right && o.top < r.bottom && r.top < o.bottom;
    });
    return { over, inside: r.bottom <= client.bottom + 0.5 && r.height > 0 };
  }, line);
  assert.deepStrictEqual(overlaps, { over: [], inside: true });
  await page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, "status-line.png") });
  await page.waitForFunction((sel) => document.querySelector(sel).hidden, { timeout: 20000 }, line);

  await page.keyboard.down("Control");
  await page.keyboard.press("f");
  await page.keyboard.up("Control");
  await page.waitForSelector('[data-form="frmProcurar"]', { timeout: 15000 });
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector('[data-form="frmProcurar"]'), { timeout: 15000 });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("embedded: a value never shows cut off, and the current cell stays in sight on both axes (1366×768 at 150 %)", async () => {
  const page = await signIn("embedded", { width: 911, height: 512, deviceScaleFactor: 1.5 });
  await clickCell(page, "dbgPadrao", 3, "VRORCAMENTOMAR");
  await page.keyboard.type("987654321,5");
  await page.keyboard.press("Enter");
  await cellShows(page, "dbgPadrao", 3, "VRORCAMENTOMAR", "987.654.321,50");
  assert.deepStrictEqual(await cutCells(page, "dbgPadrao"), []);
  // The month's total grew as well, and shows whole.
  await page.waitForFunction(() => {
    const ds = window.brv.state.forms[0].datasets.cdsTotalMes;
    const cell = document.querySelector('[data-control="dbgProdDespTot"] .row [data-field="VRTOTALMAR"]');
    return ds && cell && cell.textContent === String(ds.display[0][ds.fields.indexOf("VRTOTALMAR")]) &&
           cell.textContent.length >= "987.654.321,50".length;
  }, { timeout: 15000 });
  assert.deepStrictEqual(await cutCells(page, "dbgProdDespTot"), []);
  // End: the last month becomes current and is scrolled into sight.
  await page.keyboard.press("End");
  await page.waitForFunction(() => {
    const grid = window.brv.state.forms[0].grids.dbgPadrao;
    const body = document.querySelector('[data-control="dbgPadrao"] .body');
    const cell = document.querySelector(`[data-control="dbgPadrao"] .row[data-row="${grid.row}"] [data-field="${grid.field}"]`);
    if (grid.field !== "VRORCAMENTODEZ" || !cell) return false;
    const r = cell.getBoundingClientRect(), b = body.getBoundingClientRect();
    return r.left >= b.left && r.right <= b.left + body.clientWidth + 1;  // not under the scroll bar
  }, { timeout: 15000 });
  await page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, "embedded-150.png") });
  // A right click makes the clicked cell current before its menu opens.
  await page.click('[data-control="dbgPadrao"] .row[data-row="5"] [data-field="VRORCAMENTODEZ"]', { button: "right" });
  await page.waitForFunction(() => {
    const grid = window.brv.state.forms[0].grids.dbgPadrao;
    return grid.row === 5 && grid.field === "VRORCAMENTODEZ" && document.querySelector('[data-dialog="popup"]');
  }, { timeout: 15000 });
  await page.keyboard.press("Escape");
  // Redefinir's question has "Não" under Enter: a hasty Enter keeps the values.
  await page.waitForFunction(() => !document.querySelector('[data-dialog="popup"]'), { timeout: 15000 });
  await page.click('[data-control="btnRedefinir"]');
  await page.waitForFunction(() => document.activeElement?.dataset.answer === "No", { timeout: 15000 });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector('#overlay [data-answer]'), { timeout: 15000 });
  await cellShows(page, "dbgPadrao", 3, "VRORCAMENTOMAR", "987.654.321,50");
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("standalone: the branch is picked from a list whose filter ignores case and accents", async () => {
  const page = await signIn("standalone");
  const shownFirst = await page.$eval("#overlay", (o) => (o.hidden ? "" : o.textContent));
  assert.strictEqual(shownFirst, "", "nothing waits over the screen");
  await page.click('[data-control="btnPesqFilial"]');
  await page.waitForSelector('#overlay [data-dialog="picklist"]');
  const all = await page.$$eval("#overlay tbody tr", (r) => r.length);
  const names = await page.$$eval("#overlay tbody tr", (r) => r.map((tr) => tr.textContent));
  // A word of the second row, in capitals and without its accents.
  const word = names[1].split(/\s+/).filter((w) => w.length > 3).pop();
  const folded = word.normalize("NFD").replace(/\p{Diacritic}/gu, "").toUpperCase();
  await page.type("#overlay .filter", folded);
  const shown = await page.$$eval("#overlay tbody tr:not([hidden])", (r) => r.map((tr) => tr.dataset.index));
  assert.ok(shown.length >= 1 && shown.length < all, `${shown.length} of ${all}`);
  assert.ok(shown.includes("1"));
  await page.click('#overlay tbody tr[data-index="1"]');
  const code = names[1].trim().slice(0, 4);
  await page.waitForFunction((c) => {
    const form = window.brv.state.forms.find((f) => f.active);
    return form.controls.medCdFilial.text === c;
  }, { timeout: 15000 }, code);
  await page.waitForFunction((c) => document.querySelector('[data-control="medCdFilial"]').value === c, {}, code);
  await page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, "standalone.png") });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("standalone: the replication dialog copies a branch's item to one picked from the multi-pick", async () => {
  const rows = (branch) => sql(`SELECT COUNT(*) || '|' || IFNULL(SUM(VRORCAMENTOJAN + VRORCAMENTODEZ), 0) FROM PRODITEMORCAOP ` +
                               `WHERE CDFILIAL='${branch}' AND NRANOORCAOP='2026' AND CDDESPPREV='001'`);
  assert.strictEqual(rows("0004"), "0|0", "the destination starts without the item's rows");
  const page = await signIn("standalone");
  await page.click('[data-control="btnReplicar"]');
  const dialog = '[data-form="frmReplicaProdDesp"].active';
  await page.waitForSelector(dialog, { timeout: 15000 });

  // The origin from its pick list, the destination from the multi-pick.
  await page.click(`${dialog} [data-control="btnFilialOrigem"]`);
  await page.waitForSelector('#overlay [data-dialog="picklist"]');
  await page.$$eval("#overlay tbody tr", (trs) => trs.find((tr) => [...tr.cells].some((td) => td.textContent === "0001")).click());
  await page.waitForFunction(() => window.brv.state.forms.find((f) => f.active).controls.medCdFilial.text === "0001",
                             { timeout: 15000 });
  await page.click(`${dialog} [data-control="rbtLista"]`);
  await page.waitForFunction(() => window.brv.state.forms.find((f) => f.active).controls.rbtLista.checked,
                             { timeout: 15000 });
  await page.click(`${dialog} [data-control="btnFilialDestino"]`);
  await page.waitForSelector('#overlay [data-dialog="picklist"] input[type="checkbox"]');
  await page.$$eval("#overlay tbody tr", (trs) => {
    for (const tr of trs) if ([...tr.cells].some((td) => td.textContent === "0004")) tr.querySelector("input").click();
  });
  await page.click('#overlay [data-answer="OK"]');
  await page.waitForSelector("#overlay", { hidden: true });

  await page.click(`${dialog} [data-control="sbtConfirma"]`);
  const question = await page.waitForSelector('#overlay [data-dialog="dialog"]', { timeout: 15000 });
  assert.match(await question.evaluate((q) => q.textContent), /replicar os dados da Filial 0001/);
  await page.click('#overlay [data-answer="Yes"]');
  await page.waitForSelector('#overlay [data-dialog="messagebox"]', { timeout: 30000 });
  await page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, "replication.png") });
  await page.click('#overlay [data-answer="OK"]');

  const origin = rows("0001");
  assert.notStrictEqual(origin, "0|0");
  assert.strictEqual(rows("0004"), origin, "the destination holds the origin's rows");
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// After a refused value and its message the focus is back in the cell, and
// every key typed next reaches it, however the message was closed.
test("embedded: a refused value's message gives the focus back to the cell, and no key typed after it is lost", async () => {
  const page = await signIn("embedded");
  const products = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp);
  const closings = [
    { row: 5, close: () => page.click('#overlay [data-dialog="message"] button') },
    { row: 6, close: () => page.keyboard.press("Enter") },
    { row: 7, close: () => page.keyboard.press("Escape") },
  ];
  for (const [i, { row, close }] of closings.entries()) {
    await clickCell(page, "dbgPadrao", row, "VRORCAMENTOJAN");
    await page.keyboard.type("1.23,4");
    await page.keyboard.press("Tab");
    const message = await page.waitForSelector('#overlay [data-dialog="message"]', { timeout: 15000 });
    assert.strictEqual(await message.$eval(".text", (t) => t.textContent), "'1.23,4' não é um valor numérico válido");
    await close();
    assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('[data-control="dbgPadrao"] .body')),
              `the grid has the focus again (closed by way ${i})`);
    // Straight on, as a person types: Escape drops the refused text, then a
    // digit and Tab for each month; the last Tab posts the row.
    const digits = "314159265358".slice(i) + "314159265358".slice(0, i);
    await page.keyboard.press("Escape");
    for (const d of digits) {
      await page.keyboard.press(d);
      await page.keyboard.press("Tab");
    }
    await stored(products, row, [...digits].map(Number));
  }
  const shown = await page.evaluate(() => window.shown);
  assert.deepStrictEqual(shown.status, [], "nothing in the status bar");
  assert.deepStrictEqual(shown.overlay, closings.map(() => "Erro'1.23,4' não é um valor numérico válidoOK"));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// Keys typed while a question is on its way or open wait for its answer,
// then reach the cell in the order they were typed.
test("embedded: keys typed while a confirmation comes or is open wait for its answer and then reach the cell", async () => {
  const page = await signIn("embedded");
  const products = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp);
  const question = () => page.waitForSelector('#overlay [data-answer="No"]', { timeout: 15000 });
  const cases = [
    { row: 8, digits: "57", typed: async () => { await page.keyboard.type("57"); await question(); } },  // straight after the click
    { row: 10, digits: "64", typed: async () => { await question(); await page.keyboard.type("64"); } },  // over the question
  ];
  for (const { row, digits, typed } of cases) {
    const before = months(products, row);
    await clickCell(page, "dbgPadrao", row, "VRORCAMENTOJAN");
    await page.click('[data-control="sbtGravar"]');
    await typed();
    await (await question()).click();
    await page.keyboard.press("Enter");
    await stored(products, row, [Number(digits), ...before.slice(1)]);
  }
  const shown = await page.evaluate(() => window.shown);
  assert.deepStrictEqual(shown.status, []);
  assert.strictEqual(shown.overlay.length, cases.length, "the question, once each time");
  for (const text of shown.overlay) assert.match(text, /^Confirmação.*\?SimNão$/);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// The application server as run-browser-tests.sh started it: stopped, then
// started again on the same port and database.
async function restartServer() {
  const pidFile = process.env.BRV_TEST_SERVER_PID_FILE;
  const port = Number(process.env.BRV_TEST_SERVER_PORT);
  const accepts = () => new Promise((resolve) => {
    const c = net.connect(port, "127.0.0.1", () => { c.destroy(); resolve(true); });
    c.on("error", () => resolve(false));
  });
  process.kill(Number(fs.readFileSync(pidFile, "utf8")), "SIGTERM");
  for (let i = 0; i < 300 && (await accepts()); i++) await new Promise((r) => setTimeout(r, 100));
  assert.strictEqual(await accepts(), false, "the server stopped");
  const log = path.join(path.dirname(pidFile), "server-again.log");
  const server = spawn(process.env.BRV_TEST_SERVER_BIN, ["--db", "sqlite:" + process.env.BRV_TEST_DB,
                                                        "--listen", "127.0.0.1:" + port, "--quiet"],
                       { stdio: ["ignore", "ignore", fs.openSync(log, "w")] });
  server.unref();  // run-browser-tests.sh stops it, by the pid file
  fs.writeFileSync(pidFile, String(server.pid));
  for (let i = 0; i < 300 && !/listening on/.test(fs.readFileSync(log, "utf8")); i++)
    await new Promise((r) => setTimeout(r, 100));
  assert.match(fs.readFileSync(log, "utf8"), /listening on/, "the server is back");
}

// Last: the server restarts under a signed-in session, which goes on.
test("embedded: the session goes on when the application server restarts; the next edit is stored and no path is shown", async () => {
  const page = await signIn("embedded");
  const products = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp);
  const before = months(products, 9);
  await restartServer();
  await clickCell(page, "dbgPadrao", 9, "VRORCAMENTOJAN");
  await page.keyboard.type("2468");
  await page.keyboard.press("Enter");
  const lost = await stored(products, 9, [2468, ...before.slice(1)]).then(() => null, (e) => e);
  const shown = await page.evaluate(() => window.shown);
  for (const text of [...shown.status, ...shown.overlay]) assert.doesNotMatch(text, INTERNAL);
  assert.deepStrictEqual(shown.overlay, [], "no message over the screen");
  if (lost) throw lost;
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});
