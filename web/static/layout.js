// Where the screen's controls stand in the browser window. The screen (the
// first form, when it is sizeable) fills the page below the bar, as a
// maximised window would: the aligned controls follow their containers as
// the driver aligned them, the tallest grid and the containers it sits in
// take the growth in both directions (what stands below them moves down as
// much, what stands to their right moves right), the other grids and their
// containers widen, and every other control keeps its place (the rule of
// the Qt windows). Unlike a window, the page may also be smaller than the
// declared size (a zoomed page): the same rule shrinks it, so the page
// never scrolls. The forms opened over it keep their own size.
// A grid whose rows all fit keeps them above its horizontal scroll bar.
"use strict";

const layout = (() => {
  const MIN_ROWS = 4;     // the tallest grid never shows fewer rows
  const MIN_WIDTH = 320;  // nor gets narrower

  let barSize = null;
  // How much room a scroll bar takes (0 where the browser lays them over
  // the content), measured once.
  function scrollBar() {
    if (barSize === null) {
      const probe = document.createElement("div");
      probe.style.cssText = "position:absolute;top:-200px;width:100px;height:100px;overflow:scroll;visibility:hidden";
      document.body.append(probe);
      barSize = probe.offsetHeight - probe.clientHeight;
      probe.remove();
    }
    return barSize;
  }

  function childrenOf(form) {
    const children = new Map();
    for (const [name, c] of Object.entries(form.controls)) {
      if (c.kind === "TMenuItem") continue;
      const parent = c.parent || "";
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(name);
    }
    return children;
  }

  // The names of a control and of every container it sits in.
  function chain(form, name) {
    const names = new Set();
    for (let at = name; at; at = form.controls[at]?.parent) names.add(at);
    return names;
  }

  function tallestGrid(form) {
    let best = null;
    for (const name of Object.keys(form.grids || {}))
      if (form.controls[name] && (!best || form.controls[name].height > form.controls[best].height)) best = name;
    return best;
  }

  // The growth of the client area that fills the page (clamped so that the
  // tallest grid keeps some rows and some width).
  function growth(win, form) {
    const main = tallestGrid(form);
    if (!main || form.borderStyle !== "sizeable") return { dw: 0, dh: 0 };
    const desk = document.getElementById("desk");
    const pad = parseFloat(getComputedStyle(desk).paddingLeft) || 0;
    const page = document.documentElement;
    const frame = win.offsetHeight - win.querySelector(".client").offsetHeight;  // caption, menu, borders
    const width = page.clientWidth - 2 * pad - (win.offsetWidth - win.querySelector(".client").offsetWidth);
    const height = page.clientHeight - document.getElementById("bar").offsetHeight - 2 * pad - frame;
    const g = form.controls[main];
    const dw = Math.max(width - (form.clientWidth ?? form.width), MIN_WIDTH - g.width);
    const dh = Math.max(height - (form.clientHeight ?? form.height), (MIN_ROWS * ROW_HEIGHT + HEAD_HEIGHT + 2) - g.height);
    return { dw: Math.floor(dw), dh: Math.floor(dh) };
  }

  // Each control's {left, top, width, height} with the client area grown
  // by dw, dh.
  function grown(form, dw, dh) {
    const children = childrenOf(form);
    const main = tallestGrid(form);
    const mainChain = main ? chain(form, main) : new Set();
    const widening = new Set();
    for (const name of Object.keys(form.grids || {})) if (name !== main) for (const n of chain(form, name)) widening.add(n);
    const bounds = new Map();
    const place = (parent, pdw, pdh) => {
      const names = children.get(parent) || [];
      const beside = names.find((n) => mainChain.has(n));
      const below = beside ? form.controls[beside].top + form.controls[beside].height : Infinity;
      const right = beside ? form.controls[beside].left + form.controls[beside].width : Infinity;
      for (const name of names) {
        const c = form.controls[name];
        const b = { left: c.left ?? 0, top: c.top ?? 0, width: c.width ?? 0, height: c.height ?? 0 };
        let own = [0, 0];
        switch (c.align) {
          case "top": b.width += pdw; own = [pdw, 0]; break;
          case "bottom": b.width += pdw; b.top += pdh; own = [pdw, 0]; break;
          case "client": b.width += pdw; b.height += pdh; own = [pdw, pdh]; break;
          case "left": b.height += pdh; own = [0, pdh]; break;
          case "right": b.left += pdw; b.height += pdh; own = [0, pdh]; break;
          default:
            if (mainChain.has(name)) {
              b.width += pdw;
              b.height += pdh;
              own = [pdw, pdh];
            } else {
              if (widening.has(name)) { b.width += pdw; own = [pdw, 0]; }
              if (b.top >= below) b.top += pdh;
              if (b.left >= right) b.left += pdw;
            }
        }
        b.width = Math.max(0, b.width);
        b.height = Math.max(0, b.height);
        bounds.set(name, b);
        place(name, own[0], own[1]);
      }
    };
    place("", dw, dh);
    return bounds;
  }

  // A grid whose rows all fit but whose columns do not gets the height of
  // its horizontal scroll bar, and so does each container that would cut
  // it off (keeping the margin it had below it).
  function roomForBar(form, bounds, name, contentWidth) {
    const bar = scrollBar();
    const g = form.grids[name], b = bounds.get(name);
    const ds = form.datasets[g.dataset] || {};
    const rows = (ds.rowCount ?? 0) * ROW_HEIGHT;
    const body = b.height - HEAD_HEIGHT - 2;
    if (!bar || rows > body || contentWidth <= b.width - 2) return;
    const extra = rows + bar - body;
    if (extra <= 0) return;
    b.height += extra;
    for (let child = name, at = form.controls[name].parent; at && bounds.has(at); child = at, at = form.controls[at].parent) {
      const c = form.controls[child], p = form.controls[at];
      const margin = Math.max(0, p.height - (c.top + c.height));
      const cb = bounds.get(child), pb = bounds.get(at);
      const need = cb.top + cb.height + margin;
      if (need <= pb.height) break;
      pb.height = need;
    }
  }

  return { growth, grown, roomForBar, scrollBar };
})();
