// The login page: checks the operator and password through the gateway.
"use strict";

// A link that opens a screen (?mode=embedded&item=N, ?mode=standalone) keeps
// its choice through the sign-in; anything else in the query is dropped.
function screenQuery() {
  const q = new URLSearchParams(location.search);
  const mode = q.get("mode");
  if (mode === "standalone") return "?mode=standalone";
  const item = q.get("item") || "0";
  if (mode === "embedded" && /^[0-9]{1,6}$/.test(item)) return `?mode=embedded&item=${item}`;
  return "";
}

document.getElementById("login").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const error = document.getElementById("error");
  const button = document.getElementById("enter");
  error.textContent = "";
  button.disabled = true;
  try {
    const res = await fetch("/api/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        operator: document.getElementById("operator").value,
        password: document.getElementById("password").value,
      }),
    });
    const body = await res.json().catch(() => ({}));
    if (res.ok && body.ok) {
      location.href = "/static/screen.html" + screenQuery();
      return;
    }
    error.textContent = body.error || "Não foi possível entrar.";
  } catch (e) {
    error.textContent = "O servidor não responde.";
  } finally {
    button.disabled = false;
    document.getElementById("password").value = "";
  }
});
