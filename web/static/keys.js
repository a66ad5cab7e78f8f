// The keyboard: which keys go to the screen (as driver keys, to the control
// that has its focus, none lost while a dialog is over it), which the page
// keeps, Escape on dialogs, and Tab beyond the screen's controls.
"use strict";

// --- keys ------------------------------------------------------------------------

const NAMED = { Backspace: "Backspace", Tab: "Tab", Enter: "Enter", Escape: "Escape", Delete: "Delete",
  Insert: "Insert", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", Home: "Home",
  End: "End", PageUp: "PageUp", PageDown: "PageDown", F2: "F2", F3: "F3", ContextMenu: "Menu" };
// Keys the screen has for itself, which the browser does not get even from
// the page's bar while a screen is open (its find, and find again).
const SCREEN_KEYS = new Set(["Ctrl+F", "F3"]);

// The driver key for a browser key, or null when the browser keeps it.
function driverKey(e) {
  if (e.altKey || e.metaKey) return null;
  if (NAMED[e.key]) return (e.ctrlKey ? "Ctrl+" : "") + (e.shiftKey ? "Shift+" : "") + NAMED[e.key];
  if (e.key.length === 1) {
    if (e.ctrlKey) return "Ctrl+" + e.key.toUpperCase();
    return e.key;
  }
  return null;
}

// Every key goes to the control that has the focus when the screen comes to
// it (the gateway names it), as keys typed ahead go in a window. Keys typed
// while a message, a pick list or a menu is over the screen, or while the
// screen is still opening, are kept and given to it in order afterwards:
// none is lost.
const heldKeys = [];  // {key, pasted}: pasted is the text a Ctrl+V brings

function canType() {
  return !!(socket && socket.readyState === WebSocket.OPEN && brv.state &&
            document.getElementById("overlay").hidden && !document.body.classList.contains("ended"));
}

function typeKey(key, pasted) {
  if (!canType()) {
    heldKeys.push({ key, pasted });
    return;
  }
  if (pasted !== undefined) send({ cmd: "clipboard", text: pasted });
  if (key === "Tab" || key === "Shift+Tab") return tabKey(key);
  send({ cmd: "key", key });
  if (key === "Ctrl+C" || key === "Ctrl+X" || key === "Ctrl+Insert")
    send({ cmd: "clipboard" }, (r) => { if (r.ok && navigator.clipboard) navigator.clipboard.writeText(r.text || "").catch(() => {}); });
}

function flushKeys() {
  while (heldKeys.length && canType()) {
    const { key, pasted } = heldKeys.shift();
    typeKey(key, pasted);
  }
}

// The page's own bar (its buttons and the item list) keeps its keys.
function ownKeys(target) {
  return target instanceof Element && !!target.closest("#bar");
}

// A button of the page that has the focus (a menu item, a toolbar button,
// a window's close button, reached with Tab) takes Tab, Enter and Space
// itself, as in any page.
const BUTTON_KEYS = new Set(["Tab", "Shift+Tab", "Enter", " "]);
function buttonKey(target, key) {
  return target instanceof HTMLButtonElement && !!target.closest("#desk") && BUTTON_KEYS.has(key);
}

// --- Tab beyond the screen's controls ----------------------------------------------
// The screen moves its focus with Tab and Shift+Tab among the controls that
// take it (boxes, grids: in a grid, across its cells first) and round again.
// Where it has nowhere to go, or goes round, the page's focus goes on from
// that control to the next (or previous) thing of the page that takes it:
// the page's bar, the form's menu and buttons, and so back to the screen's
// controls, so that every control is reached without a mouse. The reply
// comes after the state it led to, so the place compared is current.
function focusPlace() {
  const form = activeForm();
  const g = form && form.grids && form.grids[form.focus];
  return JSON.stringify(form ? [form.name, form.focus, g ? [g.row, g.field] : null] : null);
}

function controlNode(form, name) {
  const win = form && document.querySelector(`#desk > [data-form="${CSS.escape(form.name)}"]`);
  return win && name ? win.querySelector(`[data-control="${CSS.escape(name)}"]`) : null;
}

function tabKey(key) {
  const backwards = key === "Shift+Tab";
  const form = activeForm();
  const before = focusPlace(), from = controlNode(form, form && form.focus);
  send({ cmd: "key", key }, (r) => {
    if (!r.ok || r.completed === false || !canType()) return;
    const now = activeForm();
    const to = now === form || (now && form && now.name === form.name) ? controlNode(now, now.focus) : null;
    const wrapped = from && to && from !== to &&
      !!(from.compareDocumentPosition(to) & (backwards ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING));
    if (focusPlace() === before || wrapped) tabOut(from, backwards);
  });
}

function tabbable() {
  return [...document.querySelectorAll("button, input, select, a[href], [tabindex]")].filter((node) =>
    node.tabIndex >= 0 && !node.disabled && !node.closest("[inert], [hidden]") && node.getClientRects().length > 0);
}

// Moves the page's focus on from the control `from` (the screen keeps its
// own focus where it is; syncFocus leaves a page button that has it).
function tabOut(from, backwards) {
  const all = tabbable();
  if (!all.length) return;
  const target = from && (from.matches("input,button") ? from : from.querySelector(".body, input"));
  const at = all.indexOf(target || document.activeElement);
  const step = backwards ? all.length - 1 : 1;
  const next = at < 0 ? all[backwards ? all.length - 1 : 0] : all[(at + step) % all.length];
  next.focus();
}

function onKeyDown(e) {
  if (!socket || e.defaultPrevented) return;
  const o = document.getElementById("overlay");
  if (!o.hidden) return overlayKey(o, e);
  const key = driverKey(e);
  if (ownKeys(e.target) && !(brv.state && SCREEN_KEYS.has(key))) return;
  if (buttonKey(e.target, key)) return;
  if (!key || key === "Ctrl+V" || key === "Shift+Insert") return;  // the paste event brings the text
  e.preventDefault();
  typeKey(key);
}

function onPaste(e) {
  if (!socket || !document.getElementById("overlay").hidden || ownKeys(e.target)) return;
  e.preventDefault();
  typeKey("Ctrl+V", e.clipboardData ? e.clipboardData.getData("text/plain") : "");
}

const MESSAGES = new Set(["dialog", "messagebox", "message"]);

// The button Escape presses: Cancel, or the one OK of a message that has
// nothing else (its close button). A question without Cancel is not
// answered by Escape: its No may throw work away.
function escapeButton(box) {
  const cancel = box.querySelector('.buttons [data-answer="Cancel"]');
  if (cancel) return cancel;
  const all = box.querySelectorAll(".buttons button");
  return all.length === 1 && all[0].dataset.answer === "OK" ? all[0] : null;
}

// A key while the layer is open: its own keys work it (typing in its
// fields, Tab between its buttons, Enter and Space on them, Escape closes
// it); every other key is kept for the screen.
function overlayKey(o, e) {
  const box = o.firstElementChild;
  if (!box) return;
  const inside = e.target instanceof Element && o.contains(e.target);
  if (e.key === "Escape") {
    e.preventDefault();
    const b = escapeButton(box);
    if (b) b.click();
    else if (box.dataset.dialog === "popup") closeOverlay();
    return;
  }
  if (inside && e.target.matches("input, select, textarea")) return;
  if (e.key === "Tab" || e.key === " " || e.key === "Enter") {
    if (inside) return;
    // The focus is off the box (a click beside it): Enter presses a message's first button.
    if (e.key === "Enter" && MESSAGES.has(box.dataset.dialog)) {
      e.preventDefault();
      box.querySelector(".buttons button")?.click();
    }
    return;
  }
  const key = driverKey(e);
  if (!key || key === "Ctrl+V" || key === "Shift+Insert") return;
  e.preventDefault();
  heldKeys.push({ key });
}

document.addEventListener("keydown", onKeyDown);
document.addEventListener("paste", onPaste);
