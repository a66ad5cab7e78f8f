#pragma once
// StateTracker: the `state` command's answers in pieces, for a client that
// keeps a copy of what it was told (the browser gateway): only the rows of
// a window of each dataset, and only what changed since the answer that
// carried a stamp.
//
//   query   := "since": STAMP (optional), "rows": {DATASET|"*": [FROM, TO]...} (optional)
//   answer  := {"forms":[form...]} and a new stamp
//   form    := a snapshot form (Snapshot.h) whose datasets hold a window
//            | {"partial":true, the form's own properties, "controls":{changed...},
//               "grids":{changed...}, "datasets":{NAME:change...}}
//   dataset := the snapshot dataset with only the rows FROM..TO-1 in "rows" and
//              "display", and "from", "rowCount" (every row without a window)
//   change  := {the dataset properties that changed,
//               "from","rowCount","rows","display"   -- the whole window again
//             | "updated":[[ROW, [variant...], [text...]]...]}  -- rows that changed
//
// A form is partial when `since` is the stamp of the latest answer and the
// form was in it with the same controls, grids and datasets; any other
// stamp gets every form whole. A dataset's window comes whole again when it
// moved, its row count changed or its content was replaced (reload, insert,
// delete, a new field layout); otherwise only the rows in the window that a
// post, an edit or a cancel touched. Controls and grids are compared with
// what was reported; the datasets' rows are followed as they change
// (DataSetObserver), so an answer never walks the rows outside its windows.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::data {
class ClientDataSet;
}

namespace platform::ui {
class Form;
}

namespace frontends::driver {

class StateTracker {
 public:
  struct Window {
    int from = 0, to = 0;  // rows from..to-1
    friend bool operator==(const Window&, const Window&) = default;
  };
  struct Query {
    std::optional<long long> since;
    std::map<std::string, Window> windows;  // by dataset name
    std::optional<Window> others;           // "*": every dataset not named
  };

  StateTracker();
  ~StateTracker();
  StateTracker(const StateTracker&) = delete;
  StateTracker& operator=(const StateTracker&) = delete;

  // The query of a `state` command; nullopt when it has neither `since` nor
  // `rows` (the whole snapshot). Throws std::invalid_argument on a bad one.
  static std::optional<Query> Parse(const nlohmann::json& command);

  // The forms of every shown form, bottom to top, as the query asks; the
  // answer's stamp is Stamp() afterwards.
  nlohmann::json Forms(const Query& query);
  long long Stamp() const { return stamp_; }

  // A form is being destroyed: what was reported of it is dropped.
  void Forget(const platform::ui::Form& form);

 private:
  struct Watch;
  // What the latest answer told of one form.
  struct DataSetReport {
    nlohmann::json head;  // Snapshot::DataSetHead
    Window window;
    int rowCount = 0;
  };
  struct FormReport {
    std::string name;
    std::map<std::string, nlohmann::json> controls, grids;
    std::map<std::string, DataSetReport> datasets;
  };
  Watch& WatchOf(platform::data::ClientDataSet& dataSet);

  long long stamp_ = 0;
  std::map<const platform::ui::Form*, FormReport> reported_;
  std::map<const platform::data::ClientDataSet*, std::unique_ptr<Watch>> watches_;
};

}  // namespace frontends::driver
