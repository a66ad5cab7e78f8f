#pragma once
// Snapshot: the driver's view of what the windows would show, as JSON.
//
//   state    := {"forms":[form...]}
//   form     := {"name","class","caption","width","height","borderStyle",
//                "active","focus","controls":{NAME:control...},
//                "datasets":{NAME:dataset...},"grids":{NAME:grid...}}
//   control  := {"kind", and what applies to the kind: "enabled","visible",
//                "text" (edits, status lines) | "caption", "hint","checked"
//                (radio buttons),"color","width","height","tabOrder",
//                "readOnly","bold", "editMask" (masked edits), "activePage"
//                (page controls), "popup":[item...] (a context menu)}
//   item     := {"caption","enabled", "hint" (when it has one), "checked"
//                (a toggle)}
//   dataset  := {"active","state","recNo","changeCount","fields":[NAME...],
//                "rows":[[variant...]...],"display":[[text...]...]}
//   grid     := {"dataset","editing","row","field","editor",
//                "columns":[{"field","title","width","readOnly","alignment",
//                            "titleAlignment"}]}
//
// "enabled" and "visible" are the controls' own properties; "focus" is the
// focused control's name or null; "recNo" the 0-based current row (-1 when
// empty); rows carry variants in the wire form (doc/protocol.md), display the
// texts a grid shows. "editor" is the open cell editor's text, or null.

#include <nlohmann/json.hpp>

namespace platform::data {
class ClientDataSet;
}

namespace platform::ui {
class Control;
class DataGrid;
class Form;
}  // namespace platform::ui

namespace frontends::driver {

class Snapshot {
 public:
  // Every shown form, bottom to top, the active one marked.
  static nlohmann::json State();
  static nlohmann::json OfForm(const platform::ui::Form& form, bool active);
  static nlohmann::json OfControl(const platform::ui::Control& control);
  static nlohmann::json OfDataSet(const platform::data::ClientDataSet& dataSet);
  static nlohmann::json OfGrid(const platform::ui::DataGrid& grid);

  // The pieces the answers of changes are made of (StateTracker): a form
  // without its controls, datasets and grids; a dataset without its rows;
  // one row's variants and its texts. REQUIRES for the rows: an active
  // dataset and 0 <= row < RecordCount().
  static nlohmann::json FormHead(const platform::ui::Form& form, bool active);
  static nlohmann::json DataSetHead(const platform::data::ClientDataSet& dataSet);
  static nlohmann::json RowValues(const platform::data::ClientDataSet& dataSet, int row);
  static nlohmann::json RowTexts(const platform::data::ClientDataSet& dataSet, int row);
};

}  // namespace frontends::driver
