#pragma once
// Gateway: brv-web's HTTP and WebSocket server (Boost.Beast). It serves the
// login page, the screen page and their files; checks logins against the
// application server; keeps the signed-in sessions (a random cookie) and
// runs one brv-host --ui driver per session, passing on to it only what a
// person can do (CommandFilter) and sending the browser the host's events
// and the changes of its state. The host is asked only for what changed
// since the browser's copy and for the rows around those its grids show
// (`state` with `since` and `rows`); BrowserState turns each answer into a
// patch (JsonDiff) of the browser's copy.
//
// Browser <- gateway messages (JSON text):
//   {"type":"state","state":SNAPSHOT}          the first snapshot (BrowserState's form:
//                                              a dataset's rows by row number)
//   {"type":"patch","ops":PATCH}               each change after it
// Browser -> gateway: the commands CommandFilter passes; `state` with `rows`
// sets the window of a dataset (its rows come as a patch), `state` alone
// replies the whole copy. The others go to the host one at a time, in
// order (a dialog's answer ahead of what waits); a `key` without a control
// goes to the control that has the focus when its turn comes. A `file` with
// content is taken only for an open-file dialog that waits, within the
// upload cap and the session's quota, and removed once it was read.
//   {"type":"event", ...the driver's event}    (call events are kept back; a
//                                              dialog's own `type` comes as
//                                              `messageType`; texts that name a
//                                              path of this machine are replaced,
//                                              PageText)
//   {"type":"reply","id":N, ...the reply}      to a browser command with an id,
//                                              after the patch of what it changed;
//                                              a refusal is {"ok":false}, without
//                                              the host's or the gateway's words
//   {"type":"closed","reason":TEXT}            the screen was closed (or could not
//                                              open: TEXT says why): the page goes
//                                              back to its start, still signed in
//   {"type":"download","url":URL,"name":NAME}  a saved file to fetch, once the
//                                              action that wrote it has finished
//   {"type":"ended","reason":TEXT}             the session is over (TEXT in the
//                                              screen's language)
//
// HTTP (a request whose Host is none of the public names gets 421 first;
// connections are capped in all and per address, a request must arrive
// whole within the header timeout):
//   GET  /                 the login page, or the screen when signed in
//   GET  /static/NAME      the page files
//   POST /api/login        {"operator","password"} -> {"ok":true} and the cookie
//   GET  /api/session      {"operator","items":[{"branch","name","year","version","expense"}...]}
//   POST /api/logout
//   GET  /api/download/TOKEN
//   GET  /ws?mode=standalone | /ws?mode=embedded&item=N   the WebSocket
//
// One thread serves every socket and pipe; logins and the server look-ups
// run on a small pool of their own.
//
// By role: HttpServer (with HttpConnection and WsConnection), SessionStore,
// HostBridge, LoginGate and BudgetItems; Gateway.cpp makes them and wires
// them together.

#include <memory>
#include <string>

#include "web/WebOptions.h"

namespace web {

class Gateway {
 public:
  explicit Gateway(WebOptions options);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Binds the listening socket (throws on failure); Port() is then known.
  void Listen();
  int Port() const;
  // Serves until Stop().
  void Run();
  // Ends every session and makes Run return; callable from any thread.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
