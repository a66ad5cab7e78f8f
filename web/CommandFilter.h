#pragma once
// CommandFilter: what a browser may ask of its screen. Only the actions a
// person can take in a window pass, each rebuilt from the fields that
// action has (typed), so nothing else reaches brv-host: no `call`, `set`
// or `get`, no extra field, no path of the browser's choosing.
//
//   message  := {"cmd":NAME [,"id":INT] [,fields of NAME]}
//   NAME     := focus | key | type | settext | click | cell | row | cells |
//               select | answer | pick | cancel | close | popup | file |
//               clipboard | state
//   state    := {"cmd":"state"} (the whole copy again) | {"cmd":"state","rows":{DATASET:[FROM,TO]...}}
//               (the rows a grid shows; at most 8 windows of 1000 rows)
//   key      := {"cmd":"key","key":KEY [,"control":NAME]}: without a control, the
//               key goes to the control that has the focus when its turn comes

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace web {

struct FilterResult {
  enum Kind {
    Pass,       // command holds the driver command to send
    Refused,    // a well-formed message asking for something not allowed
    Malformed,  // not a message at all: the session ends
  };
  Kind kind = Malformed;
  nlohmann::json command;       // Pass: the command, without id
  std::optional<long long> id;  // the browser's id, when it gave one
  std::string error;
};

// Parses and checks one message text from the browser. `file` is passed
// with the browser's own fields (save, or name and base64 content) for
// the gateway to turn into a path; every other command as the driver
// takes it.
FilterResult FilterMessage(const std::string& text);

}  // namespace web
