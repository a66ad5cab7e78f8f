// The screen's window in headless Chromium with real scroll bars (as a
// person's browser has them): its size at several viewports, the keyboard
// beyond the grid, a title click, Escape, the find dialog's place, and
// Fechar back to the start page (run-browser-tests.sh starts the servers).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert");
const path = require("node:path");
const puppeteer = require("puppeteer-core");
const pages = require("./pages.js");
const { sql, clickCell, cellShows, answerIfAsked } = pages;

let browser;
before(async () => {
  browser = await puppeteer.launch({ executablePath: process.env.BRV_CHROMIUM, headless: true,
    args: ["--no-sandbox", "--disable-gpu"], ignoreDefaultArgs: ["--hide-scrollbars"] });
});
after(async () => { await browser.close(); });

const signIn = (mode, viewport) => pages.signIn(browser, mode, viewport);
const shot = (page, name) => page.screenshot({ path: path.join(process.env.BRV_SCREENSHOTS, name) });

// The active form's state, and where the screen's focus is.
const focusOf = (page) => page.evaluate(() => {
  const form = window.brv.state.forms.find((f) => f.active);
  const g = form.grids[form.focus];
  return { form: form.name, control: form.focus, row: g ? g.row : null, field: g ? g.field : null };
});

async function waitFocus(page, want) {
  await page.waitForFunction((w) => {
    const form = window.brv.state && window.brv.state.forms.find((f) => f.active);
    const g = form && form.grids[form.focus];
    return form && Object.entries(w).every(([k, v]) =>
      ({ form: form.name, control: form.focus, row: g ? g.row : null, field: g ? g.field : null })[k] === v);
  }, { timeout: 15000 }, want);
}

const VIEWPORTS = [
  { name: "1366x768", viewport: { width: 1366, height: 768 } },
  { name: "1366x768-150", viewport: { width: 911, height: 512, deviceScaleFactor: 1.5 }, needsBar: true },
  { name: "1920x1080", viewport: { width: 1920, height: 1080 } },
];

test("embedded, real scroll bars: the totals row shows whole above its bar; the window fills the page and never scrolls it", async () => {
  for (const { name, viewport, needsBar } of VIEWPORTS) {
    const page = await signIn("embedded", viewport);
    // The totals come after the first snapshot's paint: wait for their row.
    await page.waitForSelector('[data-control="dbgProdDespTot"] .row .cell');
    const m = await page.evaluate(() => {
      const form = window.brv.state.forms[0];
      const body = document.querySelector('[data-control="dbgProdDespTot"] .body');
      const b = body.getBoundingClientRect();
      const inside = [...body.querySelectorAll(".row .cell")].map((c) => c.getBoundingClientRect())
        .filter((r) => r.right <= b.left + body.clientWidth + 1)  // the columns in sight without scrolling sideways
        .map((r) => r.left >= b.left && r.top >= b.top && r.bottom <= b.top + body.clientHeight);
      const page = document.documentElement;
      const out = [...document.querySelectorAll(`[data-form="${form.name}"] button`)].filter((x) => x.getClientRects().length)
        .filter((x) => { const r = x.getBoundingClientRect(); return r.left < 0 || r.top < 0 || r.right > page.clientWidth || r.bottom > page.clientHeight; })
        .map((x) => x.dataset.control || x.className);
      const grid = document.querySelector('[data-control="dbgPadrao"] .body');
      return { inside, bar: body.offsetHeight - body.clientHeight, scrolls: body.scrollWidth > body.clientWidth,
               page: [page.scrollWidth, page.clientWidth, page.scrollHeight, page.clientHeight], out,
               rows: Math.floor(grid.clientHeight / 18), declaredRows: Math.floor((form.controls.dbgPadrao.height - 22) / 18),
               width: grid.clientWidth, declaredWidth: form.controls.dbgPadrao.width };
    });
    assert.ok(m.inside.length > 0 && m.inside.every(Boolean), `${name}: the totals' cells in sight are whole ${JSON.stringify(m)}`);
    // The small window has the fault's conditions: columns wider than the grid, a real bar.
    if (needsBar) assert.ok(m.scrolls && m.bar > 0, `${name}: the totals scroll sideways under a real bar ${JSON.stringify(m)}`);
    const [sw, cw, sh, ch] = m.page;
    assert.ok(sw <= cw && sh <= ch, `${name}: the page does not scroll ${m.page}`);
    assert.deepStrictEqual(m.out, [], `${name}: every button of the form is inside the viewport`);
    if (name === "1920x1080") {
      assert.ok(m.rows > m.declaredRows, `more rows than at the declared size: ${m.rows} > ${m.declaredRows}`);
      assert.ok(m.width > m.declaredWidth, `wider than at the declared size: ${m.width} > ${m.declaredWidth}`);
    }
    await shot(page, `window-${name}.png`);
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
});

test("keyboard: Tab goes on from the grid's last cell to the page's buttons and round; Shift+Tab back; Enter presses a button", async () => {
  const page = await signIn("embedded", { width: 1366, height: 768 });
  const last = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp.rowCount - 1);
  await clickCell(page, "dbgPadrao", 0, "VRORCAMENTOJAN");
  await page.keyboard.down("Control");
  await page.keyboard.press("End");
  await page.keyboard.up("Control");
  await page.keyboard.press("End");
  await waitFocus(page, { control: "dbgPadrao", row: last, field: "VRORCAMENTODEZ" });
  // Tab past the grid's last cell, then through the totals' cells, until
  // the page's focus is on one of its buttons.
  const pageFocus = () => page.evaluate(() => {
    const a = document.activeElement;
    return a.tagName === "BUTTON" ? "button:" + (a.dataset.control || a.id || a.className) : "control:" + (a.closest("[data-control]")?.dataset.control || a.tagName);
  });
  let where = "";
  for (let i = 0; i < 20 && !where.startsWith("button:"); i++) {
    const before = JSON.stringify(await focusOf(page));
    await page.keyboard.press("Tab");
    await page.waitForFunction((b) => {
      const form = window.brv.state.forms.find((f) => f.active);
      const g = form.grids[form.focus];
      return document.activeElement.tagName === "BUTTON" ||
             JSON.stringify({ form: form.name, control: form.focus, row: g ? g.row : null, field: g ? g.field : null }) !== b;
    }, { timeout: 15000 }, before);
    where = await pageFocus();
  }
  assert.match(where, /^button:/, "Tab left the screen's controls");
  // On round the page: every enabled button of the form is reached, then the grid again.
  const enabled = await page.evaluate(() => Object.entries(window.brv.state.forms[0].controls)
    .filter(([, c]) => c.kind === "TButtonFlat" && c.enabled && c.visible).map(([n]) => n));
  const reached = new Set();
  for (let i = 0; i < 60 && where !== "control:dbgPadrao"; i++) {
    await page.keyboard.press("Tab");
    where = await pageFocus();
    reached.add(where.replace(/^button:/, ""));
  }
  assert.strictEqual(where, "control:dbgPadrao", "round to the grid");
  assert.deepStrictEqual(enabled.filter((n) => !reached.has(n)), [], "every enabled button reached");
  await waitFocus(page, { control: "dbgPadrao" });
  // Shift+Tab from a button goes back to the one before it.
  await page.focus('[data-control="sbtGravar"]');
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");
  await page.keyboard.up("Shift");
  assert.strictEqual(await pageFocus(), "button:sbtOrdenar");
  // Enter on a button reached by the keyboard presses it: Procurar opens.
  await page.focus('[data-control="sbtProcurar"]');
  await page.keyboard.press("Enter");
  await waitFocus(page, { form: "frmProcurar" });
  await page.keyboard.press("Escape");  // its Fechar
  await waitFocus(page, { form: "frmProdDesp" });
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("keyboard: a title click sorts (and reverses); Escape cancels a page dialog but never answers a question's No; Ctrl+F and F3 reach the screen", async () => {
  const page = await signIn("embedded", { width: 1366, height: 768 });
  // The names of the rows the page holds, in row order (the current row
  // stays current through a sort, so they are the rows around it).
  const names = () => page.evaluate(() => {
    const ds = window.brv.state.forms[0].datasets.cdsProdDesp;
    const f = ds.fields.indexOf("NMPRODUTO");
    return Object.keys(ds.display).map(Number).sort((a, b) => a - b).map((r) => ds.display[r][f]);
  });
  for (const [order, arrow] of [["ascending", "▲"], ["descending", "▼"]]) {
    await page.click('[data-control="dbgPadrao"] .head [data-field="NMPRODUTO"]');
    await page.waitForFunction((o) => {
      const s = window.brv.state.forms[0].grids.dbgPadrao.sorted;
      const title = document.querySelector('[data-control="dbgPadrao"] .head [data-field="NMPRODUTO"]');
      return s && s.field === "NMPRODUTO" && s.descending === (o === "descending") && title.dataset.sort === o;
    }, { timeout: 15000 }, order);
    const got = await names();
    assert.ok(got.length > 10, `${got.length} rows held`);
    const want = [...got].sort((a, b) => a.localeCompare(b, "pt-BR", { sensitivity: "base" }));
    assert.deepStrictEqual(got, order === "ascending" ? want : want.reverse(), order);
    assert.match(await page.$eval('[data-control="dbgPadrao"] .head [data-field="NMPRODUTO"]', (t) => t.textContent), new RegExp(arrow));
  }

  // The input dialog of "Distribuir valor anual...": Escape is its Cancel.
  await page.$eval('[data-control="dbgPadrao"] .body', (b) => { b.scrollTop = 0; });
  await clickCell(page, "dbgPadrao", 2, "VRORCAMENTOJAN");
  const before = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp.display[2]);
  await page.click('[data-control="dbgPadrao"] .row[data-row="2"] [data-field="VRORCAMENTOJAN"]', { button: "right" });
  await page.waitForSelector('[data-dialog="popup"]');
  await page.$$eval('[data-dialog="popup"] button', (bs) => bs.find((b) => b.textContent.startsWith("Distribuir")).click());
  await page.waitForSelector('#overlay [data-dialog="input"]', { timeout: 15000 });
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.getElementById("overlay").hidden && !window.brv.state.dialog, { timeout: 15000 });
  // Redefinir asks Sim/Não: Escape leaves the question open.
  await page.click('[data-control="btnRedefinir"]');
  await page.waitForSelector('#overlay [data-answer="No"]', { timeout: 15000 });
  await page.keyboard.press("Escape");
  assert.ok(await page.$('#overlay [data-answer="No"]'), "the question is still open");
  await page.click('#overlay [data-answer="No"]');
  await page.waitForFunction(() => document.getElementById("overlay").hidden, { timeout: 15000 });
  assert.deepStrictEqual(await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp.display[2]), before);

  // Ctrl+F and F3 go to the screen as keys, also from the page's bar, and
  // the browser does not act on them (last: the screen may open its find).
  await page.evaluate(() => {
    window.sentKeys = [];
    window.browserGot = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      const m = JSON.parse(data);
      if (m.cmd === "key") window.sentKeys.push(m.key);
      return send.call(this, data);
    };
    window.addEventListener("keydown", (e) => { if (!e.defaultPrevented) window.browserGot.push(e.key); });
  });
  await clickCell(page, "dbgPadrao", 1, "VRORCAMENTOJAN");
  for (const target of ["grid", "bar"]) {
    if (target === "bar") await page.focus("#logout");
    await page.keyboard.down("Control");
    await page.keyboard.press("f");
    await page.keyboard.up("Control");
    await page.keyboard.press("F3");
  }
  await page.waitForFunction(() => window.sentKeys.length >= 4, { timeout: 15000 });
  assert.deepStrictEqual(await page.evaluate(() => [window.sentKeys, window.browserGot.filter((k) => k !== "Control")]),
                         [["Ctrl+F", "F3", "Ctrl+F", "F3"], []]);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("Procurar: the dialog stands clear of each row it finds", async () => {
  const page = await signIn("embedded", { width: 1366, height: 768 });
  await clickCell(page, "dbgPadrao", 0, "CDARVPROD");
  await page.click('[data-control="sbtProcurar"]');
  await page.waitForSelector('[data-form="frmProcurar"].active [data-control="edtProcurar"]', { timeout: 15000 });
  await page.keyboard.type("Bloco");
  const rows = [];
  for (let i = 0; i < 3; i++) {
    const from = await page.evaluate(() => window.brv.state.forms[0].grids.dbgPadrao.row);
    await page.keyboard.press("Enter");  // Próximo
    await page.waitForFunction((f) => window.brv.state.forms[0].grids.dbgPadrao.row !== f, { timeout: 15000 }, from);
    const boxes = await page.waitForFunction(() => {
      const row = window.brv.state.forms[0].grids.dbgPadrao.row;
      const node = document.querySelector(`[data-control="dbgPadrao"] .row[data-row="${row}"]`);
      const dialog = document.querySelector('[data-form="frmProcurar"]');
      if (!node || !dialog || !node.classList.contains("current")) return false;  // drawn as current
      const r = node.getBoundingClientRect(), d = dialog.getBoundingClientRect();
      const b = document.querySelector('[data-control="dbgPadrao"] .body').getBoundingClientRect();
      if (r.top < b.top || r.bottom > b.bottom) return false;  // scrolled into sight first
      return { row, r: [r.top, r.bottom], d: [d.top, d.bottom] };
    }, { timeout: 15000 }).then((h) => h.jsonValue());
    rows.push(boxes.row);
    assert.ok(boxes.r[1] <= boxes.d[0] || boxes.r[0] >= boxes.d[1], `row ${boxes.row} clear of the dialog: ${JSON.stringify(boxes)}`);
  }
  const names = await page.evaluate((rs) => {
    const ds = window.brv.state.forms[0].datasets.cdsProdDesp;
    return rs.map((r) => ds.display[r][ds.fields.indexOf("NMPRODUTO")]);
  }, rows);
  for (const n of names) assert.match(n, /^Bloco/);
  await shot(page, "procurar.png");
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test("Fechar: back to the start page, still signed in; another item opens and its edit is stored", async () => {
  const page = await signIn("embedded", { width: 1366, height: 768 });
  await page.click('[data-control="sbtFechar"]');
  await answerIfAsked(page, "No");
  await page.waitForFunction(() => !document.getElementById("chooser").hidden && !document.querySelector("#desk > *") &&
                             window.brv.closed === 1, { timeout: 15000 });
  const text = await page.evaluate(() => document.body.innerText);
  assert.doesNotMatch(text, /Sessão encerrada/);
  assert.doesNotMatch(text, /\b(the|was|closed|screen|session|error)\b/i, "no English on the page");
  await shot(page, "closed.png");
  // The next item of the list (the first when there is one only).
  const item = await page.evaluate(() => {
    const items = document.getElementById("items");
    items.value = String(Math.min(1, items.options.length - 1));
    return items.options[items.selectedIndex].textContent;
  });
  await page.click("#openEmbedded");
  await page.waitForFunction(() => window.brv.state && window.brv.painted > 0 && window.brv.state.forms.length === 1,
                             { timeout: 20000 });
  const products = await page.evaluate(() => window.brv.state.forms[0].datasets.cdsProdDesp);
  const branch = products.rows[0][products.fields.indexOf("CDFILIAL")];
  assert.ok(item.includes(branch), `the item opened is the one chosen: ${item} / ${branch}`);
  await clickCell(page, "dbgPadrao", 0, "VRORCAMENTOFEV");
  await page.keyboard.type("777");
  await page.keyboard.press("Enter");
  await cellShows(page, "dbgPadrao", 0, "VRORCAMENTOFEV", "777,00");
  await page.click('[data-control="sbtGravar"]');
  await answerIfAsked(page, "Yes");
  const code = products.rows[0][products.fields.indexOf("CDPRODUTO")];
  const query = `SELECT VRORCAMENTOFEV FROM PRODITEMORCAOP WHERE CDFILIAL='${branch}' AND CDPRODUTO='${code}' ` +
                `AND NRANOORCAOP='2026' AND CDDESPPREV='001'`;
  let saved = NaN;
  for (let i = 0; i < 150 && saved !== 777; i++) {
    saved = Number(sql(query));
    if (saved !== 777) await new Promise((r) => setTimeout(r, 100));
  }
  assert.strictEqual(saved, 777);
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

// A link to a screen keeps its choice through the sign-in; any other query
// leads to the start page.
test("a sign-in page that links to a screen opens it once signed in", async () => {
  const cases = [
    { query: "?mode=embedded&item=0", opens: "frmProdDesp", url: /screen\.html\?mode=embedded&item=0$/ },
    { query: "?mode=embedded&item=0&next=https://example.org/", opens: "frmProdDesp",
      url: /screen\.html\?mode=embedded&item=0$/ },
    { query: "?mode=elsewhere", opens: null, url: /screen\.html$/ },
  ];
  for (const c of cases) {
    const page = await (await browser.createBrowserContext()).newPage();
    await page.goto(pages.base + "/static/login.html" + c.query);
    await page.type("#operator", "0042");
    await page.type("#password", pages.password);
    await Promise.all([page.waitForNavigation(), page.click("#enter")]);
    assert.match(page.url(), c.url, c.query);
    if (c.opens) {
      await page.waitForFunction((f) => window.brv.state && window.brv.painted > 0 &&
        window.brv.state.forms.some((form) => form.name === f), { timeout: 20000 }, c.opens);
    } else {
      await page.waitForFunction(() => document.querySelector("#items").options.length > 0 &&
        !document.getElementById("chooser").hidden, { timeout: 20000 });
    }
    await page.browserContext().close();
  }
});
