// The screen in a browser: draws the forms of the driver's state snapshot,
// applies the gateway's patches to it and sends what the person does as
// driver commands (the gateway passes on only those a person may give).
// A dataset holds only the rows around those a grid shows, by row number
// (rows, display: {"ROW":[...]}, from..to-1 of rowCount); a grid scrolled
// past them asks for its new rows with `state` and `rows`.
// The page shows only the screen's own texts: a refused command is not
// reported (as a window ignores what it cannot do). Beside it: layout.js
// (where the controls stand), dialogs.js (the layer over the screen),
// keys.js (the keyboard).
"use strict";

const ROW_HEIGHT = 18;  // one grid row, in pixels, as in the desktop grid
const HEAD_HEIGHT = 20; // the grid's title row
const CELL_FONT = '11px Tahoma, "DejaVu Sans Condensed", sans-serif';  // as .grid .cell in app.css
const OVERSCAN = 8;     // rows drawn beyond the visible ones
const MARGIN = 60;      // rows asked for beyond the drawn ones, so a short scroll has them already
const SORT_ARROW = 12;  // the room of a sorted column's arrow in its title
const brv = (window.brv = { state: null, counts: { state: 0, patch: 0, event: 0 }, lastEvent: null, painted: 0 });
let socket = null;
let nextId = 1;
let drawQueued = false;
const waiting = new Map();  // id -> callback of the reply
const anchors = {};         // grid -> the cell a Shift+click selects from
const asked = {};           // dataset -> the window last asked for

// --- messages -----------------------------------------------------------------

function send(command, onReply) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  const id = nextId++;
  if (onReply) waiting.set(id, onReply);
  socket.send(JSON.stringify({ ...command, id }));
}

brv.send = (command) => send(command);  // for the page's tests and benchmarks

function status(text) {
  document.getElementById("status").textContent = text || "";
}

// A list the patch changes is replaced by a changed copy, so that what holds
// it (a grid row's texts) is a new object and is drawn again.
function applyPatch(doc, ops) {
  for (const op of ops) {
    const path = op.path;
    if (path.length === 0) {
      doc = op.value;
      continue;
    }
    let at = doc, parent = null;
    for (let i = 0; i + 1 < path.length; i++) {
      parent = at;
      at = at[path[i]];
    }
    if (parent && Array.isArray(at)) at = parent[path[path.length - 2]] = at.slice();
    const last = path[path.length - 1];
    if (op.op === "remove") {
      if (Array.isArray(at)) at.splice(last, 1);
      else delete at[last];
    } else {
      at[last] = op.value;
    }
  }
  return doc;
}

function open(mode, item) {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const query = mode === "embedded" ? `mode=embedded&item=${item}` : "mode=standalone";
  const ws = (socket = new WebSocket(`${scheme}//${location.host}/ws?${query}`));
  document.getElementById("chooser").hidden = true;
  status("Abrindo…");
  socket.onmessage = (ev) => {
    if (socket !== ws) return;
    const m = JSON.parse(ev.data);
    if (m.type === "state") {
      brv.counts.state++;
      brv.state = m.state;
      status("");
      queueDraw();
      flushKeys();
    } else if (m.type === "patch") {
      brv.counts.patch++;
      brv.state = applyPatch(brv.state, m.ops);
      queueDraw();
    } else if (m.type === "event") {
      brv.counts.event++;
      brv.lastEvent = m;
      onEvent(m);
    } else if (m.type === "reply") {
      const cb = waiting.get(m.id);
      waiting.delete(m.id);
      if (cb) cb(m);
    } else if (m.type === "download") {
      const a = document.createElement("a");
      a.href = m.url;
      a.download = m.name;
      document.body.appendChild(a);
      a.click();
      a.remove();
    } else if (m.type === "closed") {
      screenClosed(m.reason);
    } else if (m.type === "ended") {
      ended(m.reason);
    }
  };
  socket.onclose = () => { if (socket === ws) ended(); };
}

// The page without a screen: no forms, nothing held for one.
function clearScreen() {
  socket = null;
  brv.state = null;
  waiting.clear();
  heldKeys.length = 0;
  for (const table of [anchors, asked]) for (const k of Object.keys(table)) delete table[k];
  closeOverlay();
  document.getElementById("progress").hidden = true;
  document.body.classList.remove("busy");
  document.getElementById("desk").replaceChildren();
}

// The screen was closed (Fechar, or its window's close button; `reason`
// when it could not open): back to the start page, still signed in, to
// open it or another item again.
function screenClosed(reason) {
  clearScreen();
  brv.closed = (brv.closed || 0) + 1;
  status(reason || "");
  document.getElementById("chooser").hidden = false;
  document.getElementById("items").focus();
}

// The session is over: no window is left to type into, only the way back
// to the login.
function ended(reason) {
  if (document.body.classList.contains("ended")) return;
  document.body.classList.add("ended");
  clearScreen();
  document.getElementById("chooser").hidden = true;
  status("Sessão encerrada" + (reason ? ": " + reason : "") + ".");
  const again = document.createElement("a");
  again.href = "/static/login.html";
  again.textContent = " Entrar de novo";
  document.getElementById("status").appendChild(again);
}

// --- drawing ---------------------------------------------------------------------

window.addEventListener("resize", () => queueDraw());

function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    draw();
    brv.painted++;
  });
}

const COLORS = { clInfoBk: "#ffffe1", clInactiveBorder: "#d4d0c8", clBtnFace: "#ece9d8", clWindow: "#ffffff",
  clWhite: "#ffffff", clBlack: "#000000", clRed: "#c00000", clYellow: "#ffff00", clSilver: "#c0c0c0" };
// Writes a size or place only when it changes, so an unchanged page is not laid out again.
function px(node, prop, value) {
  const v = value + "px";
  if (node.style[prop] !== v) node.style[prop] = v;
}

function color(name) { return COLORS[name] || (name && name.startsWith("#") ? name : ""); }

const CONTAINERS = new Set(["TPanel", "TScrollBox", "TGroupBox", "TPageControl", "TTabSheet"]);
const EDITS = new Set(["TEdit", "TMaskEdit", "TSpinEdit", "TMemo", "TComboBox", "TDBEdit"]);
const BUTTONS = new Set(["TButtonFlat", "TButton", "TBtnPesquisa", "TSpeedButton", "TBitBtn"]);

function draw() {
  const desk = document.getElementById("desk");
  const state = brv.state;
  if (!state) return;
  const shown = new Set();
  state.forms.forEach((form, i) => {
    shown.add(form.name);
    let win = desk.querySelector(`:scope > [data-form="${CSS.escape(form.name)}"]`);
    if (!win) {
      win = el("section", { className: "window form" });
      win.dataset.form = form.name;
      const caption = el("div", { className: "caption" });
      const close = keepFocus(el("button", { type: "button", className: "close", textContent: "×", title: "Fechar" }));
      close.onclick = () => send({ cmd: "close", form: form.name });
      caption.append(el("span"), close);
      win.append(caption, el("nav", { className: "menu" }), el("div", { className: "client" }));
      desk.append(win);
    }
    // The first form is the screen and fills the page; the ones opened
    // over it keep their size and stand on it, clear of its current row.
    win.classList.toggle("over", i > 0);
    drawForm(win, form, i === 0);
    if (i > 0) placeOver(win, desk.querySelector(`:scope > [data-form="${CSS.escape(state.forms[0].name)}"]`), state.forms[0]);
  });
  for (const win of [...desk.children]) if (!shown.has(win.dataset.form)) win.remove();
  syncFocus();
}

// The node a control of this kind is drawn as.
function makeControl(name, c) {
  if (c.kind === "TDBGrid") return gridBox(name);
  if (EDITS.has(c.kind)) return editBox(name, c);
  if (c.kind === "TLabel") return el("label", { className: "label" });
  if (c.kind === "TStatusLine") return statusLine();
  if (c.kind === "TRadioButton") return radio(name);
  if (c.kind === "TBtnPesquisa") return button(name, "lookup");
  // A dialog's push button looks like one; the toolbar's are flat.
  if (c.kind === "TButton" || c.kind === "TBitBtn") return button(name, "push");
  if (BUTTONS.has(c.kind)) return button(name, "flat");
  if (CONTAINERS.has(c.kind)) {
    const box = el("div", { className: "container " + c.kind.slice(1).toLowerCase() });
    if (c.kind === "TGroupBox") box.append(el("span", { className: "legend" }));
    return box;
  }
  return "caption" in c ? button(name, "flat") : el("div", { className: "other" });
}

// A form over the screen: centred on it, a third of the way down, unless
// it would cover the current row of the screen's grid (a found row, say):
// then just below that row, or just above it when there is no room below.
function placeOver(win, under, screen) {
  const desk = document.getElementById("desk");
  const pad = parseFloat(getComputedStyle(desk).paddingLeft) || 0;
  const left = under ? Math.max(0, (under.offsetWidth - win.offsetWidth) / 2) : 0;
  let top = under ? Math.max(0, (under.offsetHeight - win.offsetHeight) / 3) : 0;
  const row = under && currentRow(under, screen);
  if (row) {
    const d = desk.getBoundingClientRect(), r = row.getBoundingClientRect();
    const rowTop = r.top - d.top - pad, rowBottom = r.bottom - d.top - pad;
    const room = document.documentElement.clientHeight - d.top - pad;
    if (top < rowBottom && top + win.offsetHeight > rowTop) {
      if (rowBottom + 4 + win.offsetHeight <= room) top = rowBottom + 4;
      else top = Math.max(0, rowTop - 4 - win.offsetHeight);
    }
  }
  px(win, "left", pad + left);
  px(win, "top", pad + top);
}

// The drawn current row of the screen's tallest grid, when it is in sight.
function currentRow(under, screen) {
  let best = null;
  for (const [name, g] of Object.entries(screen.grids || {})) {
    const c = screen.controls[name];
    if (g.row >= 0 && c && (!best || c.height > screen.controls[best[0]].height)) best = [name, g];
  }
  if (!best) return null;
  const row = under.querySelector(`[data-control="${CSS.escape(best[0])}"] .row[data-row="${best[1].row}"]`);
  const body = row && row.closest(".body");
  if (!row || !body) return null;
  const r = row.getBoundingClientRect(), b = body.getBoundingClientRect();
  return r.bottom > b.top && r.top < b.bottom ? row : null;
}

// Every control at its place and size inside its parent's client area
// (layout.js: the driver applied the alignments at the form's own size; the
// screen, `fills`, grows to the page).
function drawForm(win, form, fills) {
  win.classList.toggle("active", !!form.active);
  win.inert = !form.active;
  win.style.zIndex = form.active ? 3 : 1;
  win.querySelector(".caption span").textContent = form.caption;
  const menu = win.querySelector(".menu"), client = win.querySelector(".client");
  // In the page as they stand, top to bottom and left to right: the page's
  // own Tab among buttons follows that order (the screen's Tab among its
  // boxes and grids follows its tab order, host-side).
  const controls = Object.entries(form.controls).sort(([, a], [, b]) =>
    (a.top ?? 0) - (b.top ?? 0) || (a.left ?? 0) - (b.left ?? 0));
  const nodes = new Map();
  for (const [name, c] of controls) {
    let node = win.querySelector(`[data-control="${CSS.escape(name)}"]`);
    if (!node) {
      node = c.kind === "TMenuItem" ? menuItem(name) : makeControl(name, c);
      node.dataset.control = name;
    }
    nodes.set(name, node);
  }
  for (const [name, c] of controls) {
    if (c.kind !== "TMenuItem") continue;
    // Top-level items in the bar; the others under their item.
    const node = nodes.get(name), parent = c.parent && nodes.get(c.parent);
    const where = parent ? submenu(parent) : menu;
    if (node.parentElement !== where) where.append(node);
    update(node, name, c, form);
  }
  menu.hidden = !menu.children.length;
  const { dw, dh } = fills ? layout.growth(win, form) : { dw: 0, dh: 0 };
  const bounds = layout.grown(form, dw, dh);
  for (const [name, g] of Object.entries(form.grids || {})) {
    const node = nodes.get(name);
    const ds = form.datasets[g.dataset];
    if (node && ds && bounds.has(name))
      layout.roomForBar(form, bounds, name, columnWidths(node, g, ds).reduce((sum, w) => sum + w, 0));
  }
  px(client, "width", (form.clientWidth ?? form.width) + dw);
  px(client, "height", (form.clientHeight ?? form.height) + dh);
  for (const [name, c] of controls) {
    if (c.kind === "TMenuItem") continue;
    const node = nodes.get(name), b = bounds.get(name);
    const parent = (c.parent && nodes.get(c.parent)) || client;
    if (node.parentElement !== parent) parent.append(node);
    px(node, "left", b.left);
    px(node, "top", b.top);
    // A grid wider or taller than what its containers show is cut to what is
    // in sight, so its own scroll bars can be reached.
    const seen = form.grids && form.grids[name] ? inSight(form, name, bounds, dw, dh) : { width: Infinity, height: Infinity };
    px(node, "width", Math.min(b.width, seen.width));
    px(node, "height", Math.min(b.height, seen.height));
    update(node, name, c, form);
  }
  // Only the active page of a page control is shown.
  for (const [name, c] of controls) {
    const pages = c.kind === "TTabSheet" && form.controls[c.parent];
    if (pages && pages.activePage) nodes.get(name).hidden = c.visible === false || pages.activePage !== name;
  }
  for (const [name, g] of Object.entries(form.grids || {})) {
    const node = nodes.get(name);
    if (!node) continue;
    drawGrid(node, name, g, form, parseInt(node.style.height, 10) || 0);
  }
}

// Puts the page's focus on the control that has the screen's (after a
// message, the control that had it before, as a window gets it back). A
// redraw leaves it on a page button that Tab took it to (`always` not set).
function syncFocus(always) {
  const form = activeForm();
  if (!form || !form.focus || !document.getElementById("overlay").hidden) return;
  const at = document.activeElement;
  if (!always && at instanceof HTMLButtonElement && at.closest("#desk, #bar")) return;
  const win = document.querySelector(`#desk > [data-form="${CSS.escape(form.name)}"]`);
  const node = win && win.querySelector(`[data-control="${CSS.escape(form.focus)}"]`);
  if (!node) return;
  const target = node.matches("input,button") ? node : node.querySelector(".body, input") || node;
  if (document.activeElement !== target) target.focus({ preventScroll: true });
}

// How much of a control its containers (and the form's client area, grown
// by dw, dh) leave in sight, at the places and sizes of `bounds`.
function inSight(form, name, bounds, dw, dh) {
  let x = 0, y = 0, right = Infinity, bottom = Infinity;
  for (let at = name; at; at = form.controls[at].parent || null) {
    const b = bounds.get(at);
    x += b.left;
    y += b.top;
    if (at !== name) {
      // The offsets so far are inside `at`: its own size clips them.
      right = Math.min(right, b.width - (x - b.left));
      bottom = Math.min(bottom, b.height - (y - b.top));
    }
    if (!form.controls[at].parent) {
      right = Math.min(right, (form.clientWidth ?? form.width) + dw - x);
      bottom = Math.min(bottom, (form.clientHeight ?? form.height) + dh - y);
    }
  }
  return { width: Math.max(0, right), height: Math.max(0, bottom) };
}

function submenu(item) {
  let list = item.querySelector(":scope > .submenu");
  if (!list) item.append((list = el("div", { className: "submenu" })));
  return list;
}

// A click on a button, a radio button or a menu item leaves the focus where
// it is: in a window they take none.
function keepFocus(node) {
  node.addEventListener("mousedown", (e) => e.preventDefault());
  return node;
}

function radio(name) {
  const box = keepFocus(el("label", { className: "radio" }));
  const input = el("input", { type: "radio", tabIndex: -1 });
  input.onclick = (e) => e.preventDefault();  // the screen says whether it is checked
  box.append(input, el("span"));
  box.onclick = (e) => { e.preventDefault(); send({ cmd: "click", control: name }); };
  return box;
}

function menuItem(name) {
  const b = keepFocus(el("button", { type: "button", className: "menuitem" }));
  b.onclick = () => send({ cmd: "click", control: name });
  return b;
}

function button(name, kind) {
  const b = keepFocus(el("button", { type: "button", className: kind }));
  b.onclick = () => send({ cmd: "click", control: name });
  b.oncontextmenu = (e) => contextMenu(e, name);
  return b;
}

function editBox(name) {
  const input = el("input", { className: "edit", spellcheck: false });
  // A disabled box takes no focus, as in a window.
  input.addEventListener("mousedown", (e) => { if (input.classList.contains("disabled")) e.preventDefault(); });
  input.addEventListener("mouseup", () => {
    const start = input.selectionStart ?? 0, end = input.selectionEnd ?? 0;
    if (document.activeElement === input) send({ cmd: "select", control: name, start, length: end - start });
  });
  // Clicked into: the screen moves its focus here, or refuses, and the
  // page's focus goes back to where the screen has it.
  input.addEventListener("focus", () => {
    if (!input.dataset.focused)
      send({ cmd: "focus", control: name }, (r) => { if (!r.ok || r.completed === false) syncFocus(); });
  });
  input.addEventListener("beforeinput", (e) => e.preventDefault());
  input.oncontextmenu = (e) => contextMenu(e, name);
  return input;
}

const caption = (c) => (c.caption ?? "").replace(/&(.)/g, "$1");

// Sets a property only when it differs: a write of the same value may still
// make the page lay itself out again.
function prop(node, key, value) {
  if (node[key] !== value) node[key] = value;
}

function background(node, bg) {
  if (node.drawnBackground === bg) return;
  node.drawnBackground = bg;
  node.style.backgroundColor = bg;
}

function update(node, name, c, form) {
  prop(node, "hidden", c.visible === false);
  const enabled = c.enabled !== false;
  if (node.tagName === "BUTTON") prop(node, "disabled", !enabled);
  node.classList.toggle("disabled", !enabled);
  node.classList.toggle("bold", !!c.bold);
  if (c.hint) prop(node, "title", c.hint);
  const bg = color(c.color);
  if (node.tagName === "INPUT") {
    prop(node, "readOnly", !!c.readOnly || !enabled);
    prop(node, "tabIndex", enabled ? 0 : -1);  // Tab passes a disabled box by
    const text = c.editText ?? c.text ?? "";
    if (node.value !== text) node.value = text;
    const focused = form.focus === name ? "1" : "";
    if (node.dataset.focused !== focused) node.dataset.focused = focused;
    if (form.focus === name && document.activeElement === node && c.selStart !== undefined) {
      const s = c.selStart, e = c.selStart + c.selLength;
      const from = Math.min(s, e), to = Math.max(s, e), direction = c.selLength < 0 ? "backward" : "forward";
      if (node.selectionStart !== from || node.selectionEnd !== to || node.selectionDirection !== direction)
        node.setSelectionRange(from, to, direction);
    }
    background(node, bg);
  } else if (node.classList.contains("radio")) {
    prop(node.firstChild, "checked", !!c.checked);
    prop(node.firstChild, "disabled", !enabled);
    if (node.lastChild.textContent !== caption(c)) node.lastChild.textContent = caption(c);
  } else if (node.classList.contains("container")) {
    const legend = node.querySelector(":scope > .legend");
    if (legend && legend.textContent !== caption(c)) legend.textContent = caption(c);
    if (bg && c.color !== "clBtnFace") background(node, bg);
  } else if (node.classList.contains("statusline")) {
    drawStatusLine(node, c);
  } else if (node.tagName === "BUTTON" || node.tagName === "LABEL") {
    const text = caption(c) || (node.classList.contains("lookup") ? "…" : "");
    if (node.textContent !== text) node.textContent = text;
  }
}

function contextMenu(e, name) {
  const c = brv.state && activeForm()?.controls[name];
  if (!c || !c.popup) return;
  e.preventDefault();
  const o = showOverlay();
  const menu = el("div", { className: "window popup" });
  menu.dataset.dialog = "popup";
  menu.style.left = e.clientX + "px";
  menu.style.top = e.clientY + "px";
  for (const item of c.popup) {
    const b = el("button", { type: "button", textContent: item.caption, disabled: !item.enabled });
    markToggle(b, item);
    b.onclick = (ev) => { ev.stopPropagation(); send({ cmd: "popup", control: name, item: item.caption }); closeOverlay(); };
    menu.append(b);
  }
  o.onclick = () => closeOverlay();
  o.append(menu);
}

// The status line at the foot of a form (kind TStatusLine): its text, a
// sunken strip; shown only while it has one (the driver says `visible`).
function statusLine() {
  return el("div", { className: "statusline" });
}

function drawStatusLine(node, c) {
  const text = c.text ?? "";
  if (node.textContent !== text) node.textContent = text;
  const shown = c.visible !== false && text !== "";
  if (shown && !statusLook) statusLook = setInterval(lookAgain, STATUS_LOOK_MS);
  if (!shown && statusLook) {
    clearInterval(statusLook);
    statusLook = null;
  }
}

// A brief text goes away by a timer of the screen's, which the host runs
// when it is next asked something: while one shows, the page asks for the
// state now and then (the rows the smallest dataset already holds, so its
// window stays and nothing comes but what changed).
const STATUS_LOOK_MS = 1000;
let statusLook = null;

function lookAgain() {
  const form = activeForm();
  if (!form || !canType()) return;
  const held = Object.entries(form.datasets || {})
    .filter(([, ds]) => ds.active && (ds.to ?? 0) > (ds.from ?? 0))
    .sort((a, b) => (a[1].to - a[1].from) - (b[1].to - b[1].from));
  if (!held.length) return;
  const [name, ds] = held[0];
  send({ cmd: "state", rows: { [name]: [ds.from ?? 0, ds.to] } });
}

// A toggle of a context menu shows whether it is on.
function markToggle(b, item) {
  if (!("checked" in item)) return;
  b.setAttribute("role", "menuitemcheckbox");
  b.setAttribute("aria-checked", item.checked ? "true" : "false");
  b.textContent = (item.checked ? "\u2713 " : "\u2003 ") + item.caption;
}

function activeForm() {
  return brv.state && brv.state.forms.find((f) => f.active);
}

// --- the grid: virtual scrolling, only the rows in sight are in the page ---------

function gridBox(name) {
  const box = el("div", { className: "grid" });
  const head = el("div", { className: "head" });
  const body = el("div", { className: "body", tabIndex: 0 });
  const spacer = el("div", { className: "spacer" });
  const rows = el("div", { className: "rows" });
  body.append(spacer, rows);
  box.append(head, body);
  body.addEventListener("scroll", () => {
    head.scrollLeft = body.scrollLeft;
    const form = activeForm();
    const g = form && form.grids[name];
    if (g) drawRows(box, name, g, form);
  });
  body.addEventListener("mousedown", (e) => {
    const cell = e.target.closest("[data-field]");
    if (!cell) return;
    const row = Number(cell.parentElement.dataset.row), field = cell.dataset.field;
    e.preventDefault();
    body.focus({ preventScroll: true });
    if (e.button === 2) {
      // As in a spreadsheet, a right click first makes the clicked cell
      // current (a block it falls in stays), so that the menu acts on it.
      const form = activeForm();
      const g = form && form.grids[name];
      const sel = g && g.selection;
      const inBlock = sel && (() => {
        const at = (f) => g.columns.findIndex((c) => c.field === f);
        const f = at(field), fa = at(sel.field), fb = at(sel.toField);
        return row >= Math.min(sel.row, sel.toRow) && row <= Math.max(sel.row, sel.toRow) &&
               f >= Math.min(fa, fb) && f <= Math.max(fa, fb);
      })();
      if (g && !inBlock && !(g.row === row && g.field === field)) {
        anchors[name] = { row, field };
        send({ cmd: "cells", grid: name, row, field, toRow: row, toField: field });
      }
      return;
    }
    if (e.shiftKey && anchors[name]) {
      const a = anchors[name];
      send({ cmd: "cells", grid: name, row: a.row, field: a.field, toRow: row, toField: field });
    } else {
      anchors[name] = { row, field };
      send({ cmd: "cells", grid: name, row, field, toRow: row, toField: field });
    }
  });
  body.addEventListener("dblclick", () => send({ cmd: "key", control: name, key: "F2" }));
  // Reached with Tab from the page's buttons: the screen's focus comes here.
  body.addEventListener("focus", () => {
    const form = activeForm();
    if (form && form.focus !== name)
      send({ cmd: "focus", control: name }, (r) => { if (!r.ok || r.completed === false) syncFocus(); });
  });
  // A click on a column's title sorts by it, a second click the other way.
  head.addEventListener("mousedown", (e) => e.preventDefault());
  head.addEventListener("click", (e) => {
    const title = e.target instanceof Element && e.target.closest("[data-field]");
    if (title) send({ cmd: "sort", grid: name, field: title.dataset.field });
  });
  body.oncontextmenu = (e) => contextMenu(e, name);
  return box;
}

let measurer = null;
function textWidth(text) {
  if (!measurer) {
    measurer = document.createElement("canvas").getContext("2d");
    measurer.font = CELL_FONT;
  }
  return Math.ceil(measurer.measureText(text).width);
}

// The columns' widths: the screen's declared width is the least; a column
// widens to the widest text it has held (the title, and every row that came)
// and does not narrow again while its columns stay, so that no value is
// ever cut off and the grid does not jump as values change.
const measured = new WeakMap();  // a row's texts -> their widths
function rowWidths(texts) {
  let w = measured.get(texts);
  if (!w) {
    w = texts.map((t) => textWidth(String(t ?? "")) + 8);
    measured.set(texts, w);
  }
  return w;
}
function columnWidths(box, g, ds) {
  const key = JSON.stringify(g.columns);
  const known = box.widthKey === key ? box.widths : null;
  const index = g.columns.map((col) => ds.fields.indexOf(col.field));
  const sortedField = g.sorted && g.sorted.field;
  const widths = g.columns.map((col, f) =>  // titles are bold; a sorted one has its arrow
    Math.max(known ? known[f] : 0, col.width,
             Math.ceil(textWidth(col.title || "") * 1.15) + 8 + (col.field === sortedField ? SORT_ARROW : 0)));
  for (const texts of Object.values(ds.display || {})) {
    const w = rowWidths(texts);
    index.forEach((i, f) => { if (i >= 0 && w[i] > widths[f]) widths[f] = w[i]; });
  }
  if (g.editText !== null && g.editText !== undefined) {
    const f = g.columns.findIndex((c) => c.field === g.field);
    if (f >= 0) widths[f] = Math.max(widths[f], textWidth(String(g.editText)) + 8);
  }
  box.widthKey = key;
  return widths;
}

function drawGrid(box, name, g, form, height) {
  const c = form.controls[name] || {};
  const ds = form.datasets[g.dataset] || { display: {}, fields: [], rowCount: 0 };
  const head = box.querySelector(".head");
  const widths = columnWidths(box, g, ds);
  const columnsKey = JSON.stringify([g.columns, widths, g.sorted ?? null]);
  if (head.dataset.key !== columnsKey) {
    head.dataset.key = columnsKey;
    box.widths = widths;
    head.replaceChildren(...g.columns.map((col, f) => {
      const h = el("div", { className: "cell", textContent: col.title });
      h.dataset.field = col.field;
      if (g.sorted && g.sorted.field === col.field) {
        h.dataset.sort = g.sorted.descending ? "descending" : "ascending";
        h.append(el("span", { className: "sort", textContent: g.sorted.descending ? "▼" : "▲" }));
      }
      h.style.width = widths[f] + "px";
      h.style.textAlign = col.titleAlignment === "center" ? "center" : col.titleAlignment === "right" ? "right" : "left";
      return h;
    }));
    box.querySelector(".rows").replaceChildren();  // drawn again at the new widths
  }
  const total = widths.reduce((s, w) => s + w, 0);
  const rowsCount = ds.rowCount ?? 0;
  const body = box.querySelector(".body");
  px(body, "height", Math.max(ROW_HEIGHT, height - HEAD_HEIGHT - 2));
  const spacer = box.querySelector(".spacer");
  px(spacer, "height", rowsCount * ROW_HEIGHT);
  px(spacer, "width", total);
  box.classList.toggle("color-info", c.color === "clInfoBk");
  // Keep the current cell in sight, on both axes, when it moves.
  const at = String(g.row) + ":" + (g.field ?? "");
  if (g.row >= 0 && box.dataset.row !== at) {
    box.dataset.row = at;
    const top = g.row * ROW_HEIGHT;
    if (top < body.scrollTop) body.scrollTop = top;
    else if (top + ROW_HEIGHT > body.scrollTop + body.clientHeight) body.scrollTop = top + ROW_HEIGHT - body.clientHeight;
    const f = g.columns.findIndex((col) => col.field === g.field);
    if (f >= 0) {
      const left = widths.slice(0, f).reduce((s, w) => s + w, 0), right = left + widths[f];
      if (left < body.scrollLeft) body.scrollLeft = left;
      else if (right > body.scrollLeft + body.clientWidth) body.scrollLeft = Math.min(left, right - body.clientWidth);
    }
  }
  drawRows(box, name, g, form);
}

function drawRows(box, name, g, form) {
  const ds = form.datasets[g.dataset] || { display: {}, fields: [], rowCount: 0 };
  const display = ds.display || {};
  const body = box.querySelector(".body");
  const rowsDiv = box.querySelector(".rows");
  const first = Math.max(0, Math.floor(body.scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(ds.rowCount ?? 0, Math.ceil((body.scrollTop + body.clientHeight) / ROW_HEIGHT) + OVERSCAN);
  wantRows(g.dataset, ds, first, last);
  const index = g.columns.map((col) => ds.fields.indexOf(col.field));
  // The selected block, as rows and column positions.
  const sel = g.selection;
  let r0 = 0, r1 = -1, f0 = 0, f1 = -1;
  if (sel) {
    const fa = g.columns.findIndex((c) => c.field === sel.field), fb = g.columns.findIndex((c) => c.field === sel.toField);
    [r0, r1, f0, f1] = [Math.min(sel.row, sel.toRow), Math.max(sel.row, sel.toRow), Math.min(fa, fb), Math.max(fa, fb)];
  }
  const editing = g.editText !== null && g.editText !== undefined;
  const existing = new Map([...rowsDiv.children].map((r) => [Number(r.dataset.row), r]));
  for (const [r, node] of existing) if (r < first || r >= last) { node.remove(); existing.delete(r); }
  for (let r = first; r < last; r++) {
    let node = existing.get(r);
    if (!node) {
      node = el("div", { className: "row" });
      node.dataset.row = r;
      node.style.top = r * ROW_HEIGHT + "px";
      for (const [f, col] of g.columns.entries()) {
        const cell = el("div", { className: "cell" });
        cell.dataset.field = col.field;
        cell.style.width = (box.widths ? box.widths[f] : col.width) + "px";
        cell.classList.toggle("ro", !!col.readOnly);
        cell.style.textAlign = col.alignment === "right" ? "right" : col.alignment === "center" ? "center" : "left";
        node.append(cell);
      }
      node.drawn = null;
      rowsDiv.append(node);
    }
    // A row whose texts (the same object while no patch touched them), and
    // whose current cell, editor and selection are as drawn stays as it is.
    const texts = display[r];
    const key = (r === g.row ? `c${g.field}\u0001${editing ? g.editText : "\u0002"}` : "") +
                (r >= r0 && r <= r1 ? `s${f0}:${f1}` : "");
    if (node.drawn && node.drawn.texts === texts && node.drawn.key === key) continue;
    node.drawn = { texts, key };
    node.classList.toggle("current", r === g.row);
    const cells = node.children;
    g.columns.forEach((col, f) => {
      const cell = cells[f];
      if (!cell || cell.dataset.field !== col.field) return;
      const focus = r === g.row && col.field === g.field;
      const text = focus && editing ? g.editText : (texts && index[f] >= 0 ? texts[index[f]] ?? "" : "");
      if (cell.textContent !== text) cell.textContent = text;
      cell.classList.toggle("focus", focus);
      cell.classList.toggle("editing", focus && editing);
      cell.classList.toggle("selected", r >= r0 && r <= r1 && f >= f0 && f <= f1);
    });
  }
}

// Asks for the rows around first..last-1 when the dataset does not hold them;
// they come as a patch and are drawn then.
function wantRows(name, ds, first, last) {
  if (!name || first >= last || (first >= (ds.from ?? 0) && last <= (ds.to ?? 0))) return;
  const from = Math.max(0, first - MARGIN), to = Math.min(ds.rowCount ?? 0, last + MARGIN);
  const key = from + ":" + to;
  if (asked[name] === key) return;
  asked[name] = key;
  send({ cmd: "state", rows: { [name]: [from, to] } });
}

// --- start -------------------------------------------------------------------------

async function start() {
  const res = await fetch("/api/session");
  if (!res.ok) {
    location.href = "/static/login.html";
    return;
  }
  const s = await res.json();
  document.getElementById("who").textContent = "Operador " + s.operator;
  const items = document.getElementById("items");
  s.items.forEach((it, i) => items.append(el("option", { value: i, textContent: `${it.year} v${it.version} · ${it.branch} ${it.name}` })));
  document.getElementById("openEmbedded").disabled = s.items.length === 0;
  document.getElementById("openStandalone").onclick = () => open("standalone");
  document.getElementById("openEmbedded").onclick = () => open("embedded", items.value);
  document.getElementById("logout").onclick = async () => {
    await fetch("/api/logout", { method: "POST" });
    location.href = "/static/login.html";
  };
  // A click beside the boxes and grids leaves the focus where it is.
  document.getElementById("desk").addEventListener("mousedown", (e) => {
    if (!(e.target instanceof Element) || !e.target.closest("input, .grid")) e.preventDefault();
  });
  const mode = new URLSearchParams(location.search).get("mode");
  if (mode === "standalone") open("standalone");
  else if (mode === "embedded") open("embedded", new URLSearchParams(location.search).get("item") || "0");
}

start();
