/*
 * Answers state queries with only what differs from the latest answer, when the caller names that
 * answer by its stamp, and with whole forms otherwise. Controls, grids and dataset heads are
 * rebuilt through Snapshot and compared with the stored report, while changed rows are collected
 * between answers by a Watch observing each dataset. Parse turns the command into a Query, and
 * Forms builds the answer, then makes it the new base: reports replaced, watches reset, stamp
 * raised. Reports and watches are keyed by object address, so a destroyed object must not be
 * mistaken for a new one at the same place.
 */
#include "frontends/driver/StateTracker.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "frontends/driver/Snapshot.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSetObserver.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"

namespace frontends::driver {

using nlohmann::json;
namespace ui = platform::ui;
namespace data = platform::data;

// The rows of one dataset that changed since the latest answer.
struct StateTracker::Watch : data::DataSetObserver {
  // The dataset keeps this object's address as its observer, which is why a Watch cannot be copied
  // and must unregister before it goes.
  explicit Watch(data::ClientDataSet& d) : dataSet(&d) { d.AddObserver(this); }
  ~Watch() override {
    if (dataSet) dataSet->RemoveObserver(this);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  void RecordChanged(int row) override {
    // Single rows are not collected while the whole content counts as changed, since the full
    // window will be sent anyway.
    if (!all) rows.insert(row);
  }
  void DataSetChanged() override { Everything(); }
  void FieldLayoutChanged() override { Everything(); }
  // Clearing the pointer keeps the destructor from calling a dead dataset and lets WatchOf and
  // Forms see that this watch is stale.
  void DataSetDestroying() override { dataSet = nullptr; }

  void Everything() {
    all = true;
    rows.clear();
  }
  void Reported() {
    all = false;
    rows.clear();
  }

  data::ClientDataSet* dataSet;  // null once destroyed
  bool all = true;               // the whole content changed
  std::set<int> rows;
  bool seen = false;  // in the answer being made
};

namespace {

StateTracker::Window WindowOf(const json& v, const std::string& name) {
  const auto number = [&](const json& n) {
    if (!n.is_number_integer()) throw std::invalid_argument("the rows of '" + name + "' must be [from, to]");
    const long long x = n.get<long long>();
    // Clamped while still a long long, so the cast to int cannot overflow: [-5, 20] becomes {0,
    // 20}.
    return static_cast<int>(std::clamp<long long>(x, 0, 1000000000LL));
  };
  if (!v.is_array() || v.size() != 2) throw std::invalid_argument("the rows of '" + name + "' must be [from, to]");
  return {number(v[0]), number(v[1])};
}

// The window clamped to the rows there are; every row without one.
StateTracker::Window Clamp(const std::optional<StateTracker::Window>& w, int rowCount) {
  if (!w) return {0, rowCount};
  // Limiting from first keeps the bounds of the clamp below in order. With 30 rows, {10, 50} gives
  // {10, 30}, {40, 50} gives the empty {30, 30}, and a reversed {20, 5} gives {20, 20}.
  const int from = std::min(w->from, rowCount);
  return {from, std::clamp(w->to, from, rowCount)};
}

// REQUIRES a window already clamped to the rows there are; an inactive dataset passes because its
// row count of 0 makes the window empty.
void PutWindow(json& out, const data::ClientDataSet& ds, StateTracker::Window w, int rowCount) {
  json rows = json::array(), display = json::array();
  for (int r = w.from; r < w.to; ++r) {
    rows.push_back(Snapshot::RowValues(ds, r));
    display.push_back(Snapshot::RowTexts(ds, r));
  }
  out["rows"] = std::move(rows);
  out["display"] = std::move(display);
  out["from"] = w.from;
  out["rowCount"] = rowCount;
}

// Both maps iterate in key order, so comparing pairwise is enough. The sizes are compared first
// because this form of std::equal would read past the end of a shorter b.
bool SameKeys(const std::map<std::string, json>& a, const std::map<std::string, json>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
}

}  // namespace

StateTracker::StateTracker() = default;
StateTracker::~StateTracker() = default;

// Gives nullopt when the command has neither field; a field of the wrong type throws
// std::invalid_argument.
std::optional<StateTracker::Query> StateTracker::Parse(const json& command) {
  auto since = command.find("since");
  auto rows = command.find("rows");
  if (since == command.end() && rows == command.end()) return std::nullopt;
  Query q;
  if (since != command.end()) {
    if (!since->is_number_integer()) throw std::invalid_argument("field 'since' must be an integer");
    q.since = since->get<long long>();
  }
  if (rows != command.end()) {
    if (!rows->is_object()) throw std::invalid_argument("field 'rows' must be an object");
    for (auto it = rows->begin(); it != rows->end(); ++it) {
      const Window w = WindowOf(it.value(), it.key());
      // "*" sets the window for every dataset not named itself; a named window takes precedence in
      // Forms.
      if (it.key() == "*") q.others = w;
      else q.windows[it.key()] = w;
    }
  }
  return q;
}

StateTracker::Watch& StateTracker::WatchOf(data::ClientDataSet& ds) {
  auto& w = watches_[&ds];
  // A dataset destroyed since may have left its address to this one.
  if (!w || w->dataSet != &ds) w = std::make_unique<Watch>(ds);
  return *w;
}

json StateTracker::Forms(const Query& query) {
  // Changes can be given only against the latest answer, as earlier bases are not kept. Any other
  // stamp, or a stamp_ still at 0, gets whole forms.
  const bool changes = query.since && *query.since == stamp_ && stamp_ > 0;
  std::map<const ui::Form*, FormReport> reported;
  json forms = json::array();
  const ui::Form* active = ui::app().ActiveForm();
  for (const ui::Form* form : ui::app().ShownForms()) {
    FormReport now;
    now.name = form->Name();
    for (const ui::Control* c : form->Controls())
      if (!c->Name().empty()) now.controls[c->Name()] = Snapshot::OfControl(*c);
    for (const ui::DataGrid* g : form->Grids())
      if (!g->Name().empty()) now.grids[g->Name()] = Snapshot::OfGrid(*g);
    std::vector<data::ClientDataSet*> dataSets;
    for (data::ClientDataSet* ds : form->DataSets())
      if (ds && !ds->Name().empty() && !now.datasets.count(ds->Name())) {
        // Creates an empty report now so that the dataset names can be compared below; it is
        // filled in later. Of datasets sharing a name, the first is kept.
        now.datasets[ds->Name()];
        dataSets.push_back(ds);
      }

    const FormReport* before = nullptr;
    if (changes) {
      // A form is answered in part only if its name and its sets of control, grid and dataset
      // names are unchanged. This also makes the at() look-ups below safe from missing keys, and a
      // removed component leads to a whole form.
      auto it = reported_.find(form);
      if (it != reported_.end() && it->second.name == now.name && SameKeys(it->second.controls, now.controls) &&
          SameKeys(it->second.grids, now.grids) && it->second.datasets.size() == now.datasets.size() &&
          std::equal(it->second.datasets.begin(), it->second.datasets.end(), now.datasets.begin(),
                     [](const auto& x, const auto& y) { return x.first == y.first; }))
        before = &it->second;
    }

    json out = Snapshot::FormHead(*form, form == active);
    if (before) out["partial"] = true;
    json controls = json::object(), grids = json::object(), datasets = json::object();
    // A changed control or grid is sent whole, not field by field.
    for (const auto& [name, c] : now.controls)
      if (!before || before->controls.at(name) != c) controls[name] = c;
    for (const auto& [name, g] : now.grids)
      if (!before || before->grids.at(name) != g) grids[name] = g;

    for (data::ClientDataSet* ds : dataSets) {
      const std::string& name = ds->Name();
      Watch& watch = WatchOf(*ds);
      watch.seen = true;
      DataSetReport& r = now.datasets[name];
      r.head = Snapshot::DataSetHead(*ds);
      r.rowCount = ds->Active() ? ds->RecordCount() : 0;
      auto named = query.windows.find(name);
      r.window =
          Clamp(named != query.windows.end() ? std::optional<Window>(named->second) : query.others, r.rowCount);
      // Without a base the head and the full window are sent, whatever the watch holds.
      if (!before) {
        json whole = r.head;
        PutWindow(whole, *ds, r.window, r.rowCount);
        datasets[name] = std::move(whole);
        continue;
      }
      const DataSetReport& old = before->datasets.at(name);
      json change = json::object();
      for (auto it = r.head.begin(); it != r.head.end(); ++it)
        if (!old.head.contains(it.key()) || old.head.at(it.key()) != it.value()) change[it.key()] = it.value();
      // Row numbers collected by the watch help only if the caller already holds the same window
      // over the same number of rows; otherwise the window is sent again in full.
      if (watch.all || r.window != old.window || r.rowCount != old.rowCount) {
        PutWindow(change, *ds, r.window, r.rowCount);
      } else {
        json updated = json::array();
        // Only changed rows inside the window are sent: with rows 2, 7 and 12 changed and window
        // {5, 10}, just row 7. The others may be dropped afterwards, because moving the window
        // sends it whole.
        for (auto row = watch.rows.lower_bound(r.window.from); row != watch.rows.end() && *row < r.window.to; ++row)
          updated.push_back(json::array({*row, Snapshot::RowValues(*ds, *row), Snapshot::RowTexts(*ds, *row)}));
        if (!updated.empty()) change["updated"] = std::move(updated);
      }
      if (!change.empty()) datasets[name] = std::move(change);
    }
    out["controls"] = std::move(controls);
    out["datasets"] = std::move(datasets);
    out["grids"] = std::move(grids);
    forms.push_back(std::move(out));
    reported[form] = std::move(now);
  }

  // What was answered is the new base; the datasets no form shows any
  // more are not followed.
  for (auto it = watches_.begin(); it != watches_.end();) {
    // Reset only after all forms are done, so two forms showing one dataset both report its
    // changes. A watch erased here starts again with all set if its dataset returns.
    Watch& w = *it->second;
    if (!w.seen || !w.dataSet) {
      it = watches_.erase(it);
      continue;
    }
    w.seen = false;
    w.Reported();
    ++it;
  }
  // Replaced only now, as the before pointers used in the loop point into the old map.
  reported_ = std::move(reported);
  ++stamp_;
  return json{{"forms", std::move(forms)}};
}

// Drops the base kept under this address, so a later form created there is answered whole instead
// of being compared with this one.
void StateTracker::Forget(const ui::Form& form) { reported_.erase(&form); }

}  // namespace frontends::driver
