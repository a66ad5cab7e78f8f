#pragma once
// The narrow interface through which views (data sources, grids, table
// models) follow a ClientDataSet. Every method has an empty default, so a
// view overrides only what it shows. Row indexes are 0-based positions.

namespace platform::data {

class Field;

class DataSetObserver {
 public:
  virtual ~DataSetObserver() = default;

  // The dataset's State() changed (open, close, edit, insert, post, cancel).
  virtual void StateChanged() {}
  // The values shown for one row changed (a post, a cancelled edit, or, via
  // FieldChanged's default, one field assignment). Nothing else moved.
  virtual void RecordChanged(int /*rowIndex*/) {}
  // One field of the row being edited was assigned. Default: RecordChanged.
  virtual void FieldChanged(const Field& /*field*/, int rowIndex) { RecordChanged(rowIndex); }
  // Rows were added or removed, or the whole content was replaced (open,
  // close, SetData, insert, delete, cancel of an insert): reread everything.
  virtual void DataSetChanged() {}
  // The current row moved from oldIndex to newIndex (-1: none).
  virtual void Scrolled(int /*oldIndex*/, int /*newIndex*/) {}
  // Field list or field display properties (label, visibility, width,
  // format, mask) changed.
  virtual void FieldLayoutChanged() {}
  // A post is about to take the row being edited: a view that holds an
  // edit of its own not yet written to the fields (a grid cell editor)
  // writes it now. A refusal thrown here stops the post.
  virtual void UpdateRecord() {}
  // The dataset is being destroyed; drop every pointer to it.
  virtual void DataSetDestroying() {}
};

}  // namespace platform::data
