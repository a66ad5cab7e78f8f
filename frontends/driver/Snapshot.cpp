/*
 * Turns the live forms, controls, datasets and grids into JSON through their getters, keeping
 * nothing between calls, so an answer describes the moment it is made. State walks the shown
 * forms, and OfForm gathers the parts of one form into objects keyed by component name. Form and
 * dataset answers are built from smaller pieces (FormHead, DataSetHead, RowValues, RowTexts),
 * which StateTracker.cpp also calls on their own to answer with less than a whole state. That code
 * compares control, grid and dataset head values with earlier ones, so a field added to one of
 * these also takes part in its change detection.
 */
#include "frontends/driver/Snapshot.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/PacketCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/Edit.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/Form.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/TabSheet.h"

namespace frontends::driver {

using nlohmann::json;
namespace ui = platform::ui;
namespace data = platform::data;

namespace {

const char* StateName(data::DataSetState s) {
  switch (s) {
    case data::DataSetState::Inactive: return "inactive";
    case data::DataSetState::Browse: return "browse";
    case data::DataSetState::Edit: return "edit";
    case data::DataSetState::Insert: return "insert";
  }
  // A state that matches none of the cases reads as inactive.
  return "inactive";
}

}  // namespace

json Snapshot::State() {
  json forms = json::array();
  // With no active form this is null and matches no shown form, so every form is marked false.
  const ui::Form* active = ui::app().ActiveForm();
  for (const ui::Form* f : ui::app().ShownForms()) forms.push_back(OfForm(*f, f == active));
  return json{{"forms", std::move(forms)}};
}

json Snapshot::OfForm(const ui::Form& form, bool active) {
  json out = FormHead(form, active);

  json controls = json::object();
  // Names are the JSON keys, so an unnamed control is left out, and of two controls with one name
  // the later replaces the earlier.
  for (const ui::Control* c : form.Controls())
    if (!c->Name().empty()) controls[c->Name()] = OfControl(*c);
  out["controls"] = std::move(controls);

  json datasets = json::object();
  // The form's list may hold null entries; they are skipped like unnamed datasets.
  for (const data::ClientDataSet* ds : form.DataSets())
    if (ds && !ds->Name().empty()) datasets[ds->Name()] = OfDataSet(*ds);
  out["datasets"] = std::move(datasets);

  json grids = json::object();
  for (const ui::DataGrid* g : form.Grids())
    if (!g->Name().empty()) grids[g->Name()] = OfGrid(*g);
  out["grids"] = std::move(grids);
  return out;
}

json Snapshot::FormHead(const ui::Form& form, bool active) {
  json out;
  out["name"] = form.Name();
  out["class"] = form.ClassName();
  out["caption"] = form.Caption();
  out["width"] = form.Width();
  out["height"] = form.Height();
  out["clientWidth"] = form.ClientWidth();
  out["clientHeight"] = form.ClientHeight();
  out["borderStyle"] = ui::BorderStyleName(form.GetBorderStyle());
  out["active"] = active;
  const ui::Control* focus = form.ActiveControl();
  // The active control counts as the focus only while it reports Focused itself; otherwise the
  // field is null even though the form has an active control.
  out["focus"] = focus && focus->Focused() ? json(focus->Name()) : json(nullptr);
  return out;
}

json Snapshot::OfControl(const ui::Control& c) {
  json out;
  out["kind"] = c.Kind();
  out["enabled"] = c.Enabled();
  out["visible"] = c.Visible();
  // Exactly one of "text" and "caption" is written, so the key itself tells which kind of content
  // the control has.
  if (c.HasText()) out["text"] = c.Text();
  else out["caption"] = c.Caption();
  out["hint"] = c.Hint();
  if (auto* radio = dynamic_cast<const ui::RadioButton*>(&c)) out["checked"] = radio->Checked();
  const bool isMenuItem = dynamic_cast<const ui::MenuItem*>(&c) != nullptr;
  // Where it stands: its parent (null for the form's own children) and its
  // place inside the parent's client area, so a page can lay the form out.
  const ui::Control* parent = c.Parent();
  // An unnamed parent also gives null, as there is no key to find it by; its children then look
  // like the form's own.
  out["parent"] = parent && parent != c.OwnerForm() && !parent->Name().empty() ? json(parent->Name()) : json(nullptr);
  if (!isMenuItem) {
    out["color"] = ui::ColorName(c.GetColor());
    out["left"] = c.Left();
    out["top"] = c.Top();
    out["width"] = c.Width();
    out["height"] = c.Height();
    out["align"] = ui::AlignName(c.GetAlign());
    out["bold"] = c.GetFont().bold;
  }
  // Left out for a control outside the tab order, so a missing key differs from position 0.
  if (c.InTabOrder()) out["tabOrder"] = c.TabOrder();
  if (c.HasText() || dynamic_cast<const ui::DataGrid*>(&c)) out["readOnly"] = c.ReadOnly();
  if (auto* masked = dynamic_cast<const ui::MaskEdit*>(&c)) out["editMask"] = masked->EditMask();
  if (auto* edit = dynamic_cast<const ui::Edit*>(&c)) {
    out["selStart"] = edit->SelStart();
    out["selLength"] = edit->SelLength();
    // Written only when the shown text differs from Text, so a missing "editText" means the two
    // are equal.
    if (edit->ShownText() != edit->Text()) out["editText"] = edit->ShownText();
  }
  if (const ui::PopupMenu* menu = c.Popup()) {
    json items = json::array();
    for (const ui::PopupItem& item : menu->Items()) {
      json i{{"caption", item.caption}, {"enabled", item.Enabled()}};
      // "hint" and "checked" are optional: a missing "checked" means the item is no toggle, while
      // false means a toggle that is off.
      if (std::string hint = item.Hint(); !hint.empty()) i["hint"] = hint;
      if (item.IsToggle()) i["checked"] = item.Checked();
      items.push_back(std::move(i));
    }
    out["popup"] = std::move(items);
  }
  if (auto* pages = dynamic_cast<const ui::PageControl*>(&c)) {
    const ui::TabSheet* page = pages->ActivePage();
    out["activePage"] = page ? json(page->Name()) : json(nullptr);
  }
  return out;
}

json Snapshot::OfDataSet(const data::ClientDataSet& ds) {
  json out = DataSetHead(ds);
  json rows = json::array();
  json display = json::array();
  // An inactive dataset is not asked for its record count; it gives empty "rows" and "display"
  // arrays.
  const int count = ds.Active() ? ds.RecordCount() : 0;
  for (int r = 0; r < count; ++r) {
    rows.push_back(RowValues(ds, r));
    display.push_back(RowTexts(ds, r));
  }
  out["rows"] = std::move(rows);
  out["display"] = std::move(display);
  return out;
}

json Snapshot::DataSetHead(const data::ClientDataSet& ds) {
  json out;
  out["active"] = ds.Active();
  out["state"] = StateName(ds.State());
  // Position and change count are read only from an active dataset; an inactive one reports -1 and
  // 0.
  out["recNo"] = ds.Active() ? ds.CurrentIndex() : -1;
  out["changeCount"] = ds.Active() ? ds.ChangeCount() : 0;
  json fields = json::array();
  for (const data::Field* f : ds.Fields()) fields.push_back(f->FieldName());
  out["fields"] = std::move(fields);
  return out;
}

json Snapshot::RowValues(const data::ClientDataSet& ds, int row) {
  json values = json::array();
  // Values follow the order of Fields(), as the names in DataSetHead do, so position i here
  // belongs to fields[i]. The field's own Index addresses the value, not the loop position.
  for (const data::Field* f : ds.Fields()) values.push_back(data::variantToJson(ds.ValueAt(row, f->Index())));
  return values;
}

json Snapshot::RowTexts(const data::ClientDataSet& ds, int row) {
  json texts = json::array();
  for (const data::Field* f : ds.Fields()) texts.push_back(f->FormatValue(ds.ValueAt(row, f->Index())));
  return texts;
}

json Snapshot::OfGrid(const ui::DataGrid& g) {
  json out;
  const data::ClientDataSet* ds = g.DataSet();
  out["dataset"] = ds ? json(ds->Name()) : json(nullptr);
  // The grid's option and its read-only flag must both allow editing; the columns report their own
  // "readOnly" separately.
  out["editing"] = g.Options().Has(ui::dgEditing) && !g.ReadOnly();
  out["row"] = ds && ds->Active() ? g.Row() : -1;
  out["field"] = g.SelectedFieldName();
  out["editor"] = g.EditorActive() ? json(g.EditorText()) : json(nullptr);
  out["editText"] = g.EditorActive() ? json(g.EditorText()) : json(nullptr);
  if (g.EditorActive()) {
    out["selStart"] = g.EditorSelection().Start();
    out["selLength"] = g.EditorSelection().Length();
  }
  out["visibleRows"] = g.VisibleRows();
  if (auto block = g.Block()) {
    // The block holds positions within DisplayColumns; they are answered as field names. With
    // columns A, B, C shown, a block from col 0 to toCol 2 gives "field" A and "toField" C.
    const auto cols = g.DisplayColumns();
    out["selection"] = json{{"row", block->row},
                            {"field", cols[static_cast<std::size_t>(block->col)].fieldName},
                            {"toRow", block->toRow},
                            {"toField", cols[static_cast<std::size_t>(block->toCol)].fieldName}};
  }
  json columns = json::array();
  for (const ui::GridColumn& col : g.DisplayColumns()) {
    columns.push_back(json{{"field", col.fieldName},
                           {"title", g.TitleText(col)},
                           {"width", col.width},
                           {"readOnly", col.readOnly},
                           {"alignment", ui::AlignmentName(col.alignment)},
                           {"titleAlignment", ui::AlignmentName(col.title.alignment)}});
  }
  out["columns"] = std::move(columns);
  // The sort a click on a title applied: its column shows the indicator.
  const auto cols = g.DisplayColumns();
  const auto sorted = g.Tools() ? g.Tools()->Sorted() : std::nullopt;
  // The sorted position is checked against the columns displayed now before it is used as an
  // index; without tools, without a sort or outside that range, "sorted" is left out.
  if (sorted && sorted->first >= 0 && static_cast<std::size_t>(sorted->first) < cols.size())
    out["sorted"] =
        json{{"field", cols[static_cast<std::size_t>(sorted->first)].fieldName}, {"descending", sorted->second}};
  return out;
}

}  // namespace frontends::driver
