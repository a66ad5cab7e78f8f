// The page's own dialogs over the screen: the screen's messages and
// questions, pick lists, input and file dialogs, the progress window and
// the error report, as the driver's events ask for them (screen.js).
"use strict";

// --- events: dialogs, pick lists, progress ------------------------------------

// The layer over the screen for a dialog, a pick list or a menu: the page
// under it takes neither clicks nor the focus while it is open.
function showOverlay() {
  const o = document.getElementById("overlay");
  o.onclick = null;
  o.replaceChildren();
  o.hidden = false;
  document.getElementById("desk").inert = true;
  document.getElementById("bar").inert = true;
  return o;
}

function overlay() {
  const box = document.createElement("div");
  box.className = "window dialog";
  showOverlay().appendChild(box);
  return box;
}

// Closes the layer; the focus goes back to the control that has it on the
// screen, and the keys typed meanwhile follow. Whatever answers the layer
// is sent before this, so that those keys come after the answer.
function closeOverlay() {
  const o = document.getElementById("overlay");
  o.hidden = true;
  o.onclick = null;
  o.replaceChildren();
  document.getElementById("desk").inert = false;
  document.getElementById("bar").inert = false;
  syncFocus(true);
  flushKeys();
}

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) e.append(c);
  return e;
}

// `enter`: the button that Enter presses (has the focus); the first one
// when it names none of them.
function dialogBox(caption, text, buttons, kind, enter) {
  const box = overlay();
  box.dataset.dialog = kind || "dialog";
  box.append(el("div", { className: "caption", textContent: caption || "BRV10395" }),
             el("div", { className: "text", textContent: text || "" }));
  const row = el("div", { className: "buttons" });
  for (const b of buttons) {
    const button = el("button", { type: "button", textContent: label(b) });
    button.dataset.answer = b;
    button.onclick = () => { send({ cmd: "answer", button: b }); closeOverlay(); };
    row.append(button);
  }
  box.append(row);
  (row.querySelector(`[data-answer="${CSS.escape(enter || "")}"]`) || row.querySelector("button"))?.focus();
}

function label(button) {
  return { Yes: "Sim", No: "Não", OK: "OK", Cancel: "Cancelar", Abort: "Abortar", Retry: "Repetir", Ignore: "Ignorar" }[button] || button;
}

function boxButtons(flags) {
  switch (flags & 0xf) {
    case 1: return ["OK", "Cancel"];
    case 3: return ["Yes", "No", "Cancel"];
    case 4: return ["Yes", "No"];
    default: return ["OK"];
  }
}

// Case and accents do not matter to a pick list's filter.
function fold(text) {
  return String(text ?? "").normalize("NFD").replace(/\p{Diacritic}/gu, "").toLowerCase();
}

function pickList(m) {
  const box = overlay();
  box.dataset.dialog = "picklist";
  box.classList.add("picklist");
  const filter = el("input", { className: "filter", placeholder: "Filtrar", type: "search" });
  const table = el("table");
  const head = el("tr");
  if (m.multi) head.append(el("th"));
  for (const c of m.columns) head.append(el("th", { textContent: c }));
  table.append(el("thead", {}, head));
  const body = el("tbody");
  table.append(body);
  const marked = new Set(m.preselected || []);
  const rows = m.rows.map((r, i) => {
    const tr = el("tr");
    tr.dataset.index = i;
    if (m.multi) {
      const check = el("input", { type: "checkbox", checked: marked.has(i) });
      check.onchange = () => (check.checked ? marked.add(i) : marked.delete(i));
      tr.append(el("td", {}, check));
    }
    for (const cell of r) tr.append(el("td", { textContent: cell ?? "" }));
    if (!m.multi) tr.ondblclick = tr.onclick = () => { send({ cmd: "pick", row: i }); closeOverlay(); };
    body.append(tr);
    return { tr, key: fold(r.join(" ")) };
  });
  filter.oninput = () => {
    const f = fold(filter.value);
    for (const r of rows) r.tr.hidden = f !== "" && !r.key.includes(f);
  };
  const buttons = el("div", { className: "buttons" });
  if (m.multi) {
    const ok = el("button", { type: "button", textContent: "OK" });
    ok.dataset.answer = "OK";
    ok.onclick = () => { send({ cmd: "pick", rows: [...marked].sort((a, b) => a - b) }); closeOverlay(); };
    buttons.append(ok);
  }
  const cancel = el("button", { type: "button", textContent: "Cancelar" });
  cancel.dataset.answer = "Cancel";
  cancel.onclick = () => { send({ cmd: "cancel" }); closeOverlay(); };
  buttons.append(cancel);
  box.append(el("div", { className: "caption", textContent: m.title || "Pesquisa" }), filter,
             el("div", { className: "rows" }, table), buttons);
  filter.focus();
}

function inputDialog(m) {
  const box = overlay();
  box.dataset.dialog = "input";
  const field = el("input", { value: m.text || "" });
  const ok = el("button", { type: "button", textContent: "OK" });
  ok.dataset.answer = "OK";
  ok.onclick = () => { send({ cmd: "answer", button: "OK", text: field.value }); closeOverlay(); };
  const cancel = el("button", { type: "button", textContent: "Cancelar" });
  cancel.dataset.answer = "Cancel";
  cancel.onclick = () => { send({ cmd: "answer", button: "Cancel" }); closeOverlay(); };
  field.onkeydown = (e) => {
    if (e.key !== "Enter" && e.key !== "Escape") return;
    e.preventDefault();
    (e.key === "Enter" ? ok : cancel).click();
  };
  box.append(el("div", { className: "caption", textContent: m.caption || "" }),
             el("label", { textContent: m.prompt || "" }, field), el("div", { className: "buttons" }, ok, cancel));
  field.focus();
}

function fileDialog(m) {
  const box = overlay();
  box.dataset.dialog = "file";
  const cancel = el("button", { type: "button", textContent: "Cancelar" });
  cancel.dataset.answer = "Cancel";
  cancel.onclick = () => { send({ cmd: "cancel" }); closeOverlay(); };
  const buttons = el("div", { className: "buttons" });
  box.append(el("div", { className: "caption", textContent: m.title || "Arquivo" }));
  if (m.mode === "save") {
    const save = el("button", { type: "button", textContent: "Baixar " + (m.suggested || "") });
    save.onclick = () => { send({ cmd: "file", save: true }); closeOverlay(); };
    buttons.append(save, cancel);
  } else {
    const pickFile = el("input", { type: "file" });
    pickFile.onchange = () => {
      const f = pickFile.files[0];
      if (!f) return;
      const reader = new FileReader();
      reader.onload = () => {
        const content = String(reader.result).split(",")[1] || "";
        send({ cmd: "file", name: f.name, content });
        closeOverlay();
      };
      reader.readAsDataURL(f);
    };
    box.append(pickFile);
    buttons.append(cancel);
  }
  box.append(buttons);
}

function onEvent(m) {
  switch (m.event) {
    case "dialog": return dialogBox(m.caption, m.text, m.buttons, "dialog", m.default);
    case "messagebox": {
      // MB_DEFBUTTON2, MB_DEFBUTTON3: the second or third button.
      const buttons = boxButtons(m.flags);
      return dialogBox(m.caption, m.text, buttons, "messagebox", buttons[(m.flags >> 8) & 0xf]);
    }
    case "message": return errorReport(m);
    case "picklist": return pickList(m);
    case "input": return inputDialog(m);
    case "filedialog": return fileDialog(m);
    case "progress": {
      const p = document.getElementById("progress");
      p.hidden = !m.shown;
      p.textContent = m.shown ? (m.text || "Aguarde…") : "";
      return;
    }
    case "cursor": document.body.classList.toggle("busy", m.shape === "hourglass"); return;
    default: return;
  }
}

// The standard error report: acknowledged by the screen already, shown
// until the person closes it.
function errorReport(m) {
  const box = overlay();
  box.dataset.dialog = "message";
  const ok = el("button", { type: "button", textContent: "OK" });
  ok.dataset.answer = "OK";
  ok.onclick = closeOverlay;
  box.append(el("div", { className: "caption", textContent: m.messageType === "error" ? "Erro" : "Aviso" }),
             el("div", { className: "text", textContent: m.text }), el("div", { className: "buttons" }, ok));
  ok.focus();
}
