/*
 * Keeps rows in a column table and shows them through order_, a list of table slots; current_ is a
 * position in that list, not a slot. Edit, Insert and Append open a one-row buffer that takes the
 * cell assignments. Post writes the buffer to the table and records the change in log_ under the
 * row's slot, while Cancel drops it. Moving to another row first settles an open edit through
 * CheckBrowseMode. Observers hear of changes through the Notify methods and event handlers through
 * Fire; handlers can call back into the dataset, so several methods test its state again after
 * firing.
 */
#include "platform/data/ClientDataSet.h"

#include <algorithm>

#include "platform/data/ClientDataSetRecord.h"
#include "platform/data/DataSetObserver.h"

namespace platform::data {

namespace {

const char* const kNotEditing = "Dataset não está em modo de edição ou inserção.";

}  // namespace

ClientDataSet::ClientDataSet(std::string name) : name_(std::move(name)) {}

ClientDataSet::~ClientDataSet() {
  // A copy is walked because an observer that calls RemoveObserver when told would change
  // observers_ during the loop.
  auto copy = observers_;
  for (auto* o : copy) o->DataSetDestroying();
}

// --- Field definitions -----------------------------------------------------

void ClientDataSet::RequireInactiveForDefinition() const {
  if (Active()) throw DataError("Dataset '" + name_ + "' está aberto: não é possível alterar seus campos.");
}

// The checks come before anything is stored, so a refused field is freed and the dataset stays as
// it was. fields_ owns the field; byName_ and fieldPtrs_ point to the same object.
template <class F>
F* ClientDataSet::AddTypedField(std::unique_ptr<F> field) {
  RequireInactiveForDefinition();
  if (byName_.count(field->FieldName()))
    throw DataError("Campo '" + field->FieldName() + "' já existe em '" + name_ + "'");
  F* raw = field.get();
  byName_[raw->FieldName()] = raw;
  fieldPtrs_.push_back(raw);
  fields_.push_back(std::move(field));
  NotifyLayout();
  return raw;
}

StringField* ClientDataSet::AddStringField(const std::string& name, int size) {
  // FieldCount() is read before the field is added and so becomes its index: 0 for the first
  // field, 1 for the second. A negative size counts as 0.
  return AddTypedField(std::unique_ptr<StringField>(new StringField(*this, name, size < 0 ? 0 : size, FieldCount())));
}

FloatField* ClientDataSet::AddFloatField(const std::string& name) {
  return AddTypedField(std::unique_ptr<FloatField>(new FloatField(*this, name, FieldCount())));
}

IntegerField* ClientDataSet::AddIntegerField(const std::string& name) {
  return AddTypedField(std::unique_ptr<IntegerField>(new IntegerField(*this, name, FieldCount())));
}

DateTimeField* ClientDataSet::AddDateTimeField(const std::string& name) {
  return AddTypedField(std::unique_ptr<DateTimeField>(new DateTimeField(*this, name, FieldCount())));
}

BooleanField* ClientDataSet::AddBooleanField(const std::string& name) {
  return AddTypedField(std::unique_ptr<BooleanField>(new BooleanField(*this, name, FieldCount())));
}

Field* ClientDataSet::AddField(const FieldDef& def) {
  switch (def.type) {
    case FieldType::String: return AddStringField(def.name, def.size);
    case FieldType::Float: return AddFloatField(def.name);
    case FieldType::Integer: return AddIntegerField(def.name);
    case FieldType::DateTime: return AddDateTimeField(def.name);
    case FieldType::Boolean: return AddBooleanField(def.name);
  }
  throw DataError("tipo de campo desconhecido");
}

Field& ClientDataSet::FieldByName(const std::string& name) const {
  Field* f = FindField(name);
  if (!f) throw DataError("Campo '" + name + "' não encontrado");
  return *f;
}

Field* ClientDataSet::FindField(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

// --- Notifications ---------------------------------------------------------

void ClientDataSet::Fire(const Event& e) {
  if (e) e(*this);
}

template <class Fn>
void ClientDataSet::Notify(Fn fn) {
  // Observers may remove themselves (or others) while being told.
  auto copy = observers_;
  // The live list is asked before each call, so an observer removed during the round is not
  // called. One added during the round is first told in the next.
  for (auto* o : copy)
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) fn(*o);
}

void ClientDataSet::NotifyState() {
  if (disableCount_ > 0) {
    pendingState_ = true;
    return;
  }
  Notify([](DataSetObserver& o) { o.StateChanged(); });
}

void ClientDataSet::NotifyData() {
  if (disableCount_ > 0) {
    pendingData_ = true;
    return;
  }
  Notify([](DataSetObserver& o) { o.DataSetChanged(); });
}

// While controls are disabled, record, field and scroll changes all fold into pendingData_.
// Observers later get one DataSetChanged in their place, without row numbers or fields.
void ClientDataSet::NotifyRecord(int rowIndex) {
  if (disableCount_ > 0) {
    pendingData_ = true;
    return;
  }
  Notify([rowIndex](DataSetObserver& o) { o.RecordChanged(rowIndex); });
}

void ClientDataSet::NotifyUpdateRecord() {
  // Disabled controls are not asked, as they are told nothing else.
  if (disableCount_ > 0) return;
  Notify([](DataSetObserver& o) { o.UpdateRecord(); });
}

void ClientDataSet::NotifyField(const Field& field, int rowIndex) {
  if (disableCount_ > 0) {
    pendingData_ = true;
    return;
  }
  Notify([&field, rowIndex](DataSetObserver& o) { o.FieldChanged(field, rowIndex); });
}

void ClientDataSet::NotifyScroll(int oldIndex, int newIndex) {
  if (disableCount_ > 0) {
    pendingData_ = true;
    return;
  }
  Notify([oldIndex, newIndex](DataSetObserver& o) { o.Scrolled(oldIndex, newIndex); });
}

void ClientDataSet::NotifyLayout() {
  if (disableCount_ > 0) {
    pendingLayout_ = true;
    return;
  }
  Notify([](DataSetObserver& o) { o.FieldLayoutChanged(); });
}

void ClientDataSet::AddObserver(DataSetObserver* observer) {
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void ClientDataSet::RemoveObserver(DataSetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ClientDataSet::DisableControls() { ++disableCount_; }

void ClientDataSet::EnableControls() {
  // Calls nest: after two DisableControls the first EnableControls only counts down. A call with
  // nothing disabled does nothing.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  bool state = pendingState_, data = pendingData_, layout = pendingLayout_;
  // Cleared before anyone is told, because an observer may disable and enable controls again and
  // must not set off the same notices twice. Layout goes first so that the data notice finds the
  // fields already known.
  pendingState_ = pendingData_ = pendingLayout_ = false;
  if (layout) NotifyLayout();
  if (state) NotifyState();
  if (data) NotifyData();
}

// --- State -----------------------------------------------------------------

void ClientDataSet::RequireActive() const {
  if (!Active()) throw DataError("Dataset '" + name_ + "' está fechado.");
}

void ClientDataSet::RequireEditing() const {
  if (!IsEditing()) throw DataError(kNotEditing);
}

void ClientDataSet::SetState(DataSetState s) {
  if (state_ == s) return;
  state_ = s;
  NotifyState();
}

Row ClientDataSet::BlankRow() const { return Row(fields_.size()); }

// Rebuilds an empty table with one column per field, in field order, so that a field's index is
// also its column. nextSeq_ is not reset, so change numbers go on rising.
void ClientDataSet::ResetContent() {
  std::vector<FieldType> types;
  types.reserve(fields_.size());
  for (const auto& f : fields_) types.push_back(f->DataType());
  table_ = ColumnTable(types);
  order_.clear();
  log_.clear();
  ++logEpoch_;
  buffer_.clear();
  modified_ = false;
  current_ = -1;
  bof_ = eof_ = true;
}

// The dataset opens without rows, with current_ at -1 and both ends true. Opening an open dataset
// does nothing and keeps its rows.
void ClientDataSet::Open() {
  if (Active()) return;
  ResetContent();
  SetState(DataSetState::Browse);
  NotifyData();
  Fire(OnAfterOpen);
  Fire(OnAfterScroll);
}

// An open edit is neither posted nor cancelled here: the buffer, the rows and the change log are
// all dropped.
void ClientDataSet::Close() {
  if (!Active()) return;
  ResetContent();
  SetState(DataSetState::Inactive);
  NotifyData();
  Fire(OnAfterClose);
}

// --- Cells -----------------------------------------------------------------

Variant ClientDataSet::CurrentCell(int fieldIndex) const {
  // With no current row the cell reads as null, where ValueAt would throw.
  if (current_ < 0 || !Active()) return Variant();
  return ValueAt(current_, fieldIndex);
}

Variant ClientDataSet::ValueAt(int rowIndex, int fieldIndex) const {
  if (rowIndex < 0 || rowIndex >= RecordCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
    throw DataError("Dataset '" + name_ + "': linha " + std::to_string(rowIndex) + ", campo " +
                    std::to_string(fieldIndex) + " fora dos limites");
  // The row being edited is read from the buffer, so readers see values not yet posted; other rows
  // come from the table.
  if (rowIndex == current_ && IsEditing()) return buffer_[static_cast<std::size_t>(fieldIndex)];
  return table_.cell(SlotAt(rowIndex), static_cast<std::size_t>(fieldIndex));
}

void ClientDataSet::AssignCell(Field& field, Variant value) {
  RequireEditing();
  Variant& cell = buffer_[static_cast<std::size_t>(field.Index())];
  // Assigning an equal value leaves modified_ alone, so an edit that changed nothing is cancelled,
  // not posted, when the user moves on.
  if (cell == value) return;
  cell = std::move(value);
  modified_ = true;
  NotifyField(field, current_);
}

// --- Navigation ------------------------------------------------------------

void ClientDataSet::CheckBrowseMode() {
  // A new row in which nothing was assigned is therefore removed by moving away from it.
  if (!IsEditing()) return;
  if (modified_) Post();
  else Cancel();
}

void ClientDataSet::ScrollTo(int index) {
  if (index == current_) return;
  Fire(OnBeforeScroll);
  // Read after the handler ran, so observers get the position that is really being left.
  int old = current_;
  current_ = index;
  NotifyScroll(old, index);
  Fire(OnAfterScroll);
}

void ClientDataSet::First() {
  RequireActive();
  CheckBrowseMode();
  if (!IsEmpty()) ScrollTo(0);
  // Set even when the row was already the first and nothing scrolled. On an empty dataset both
  // flags end up true.
  bof_ = true;
  eof_ = IsEmpty();
}

void ClientDataSet::Last() {
  RequireActive();
  CheckBrowseMode();
  if (!IsEmpty()) ScrollTo(RecordCount() - 1);
  eof_ = true;
  bof_ = IsEmpty();
}

void ClientDataSet::Next() {
  RequireActive();
  CheckBrowseMode();
  // Reaching the last row does not set eof_; trying to go past it does. With three rows, from row
  // 0, two calls reach row 2 with eof_ false, and the third stays there and sets it. A loop that
  // runs until eof_ thus handles the last row too.
  if (IsEmpty() || current_ >= RecordCount() - 1) {
    eof_ = true;
    return;
  }
  ScrollTo(current_ + 1);
  bof_ = eof_ = false;
}

void ClientDataSet::Prior() {
  RequireActive();
  CheckBrowseMode();
  if (IsEmpty() || current_ <= 0) {
    bof_ = true;
    return;
  }
  ScrollTo(current_ - 1);
  bof_ = eof_ = false;
}

void ClientDataSet::MoveTo(int index0) {
  RequireActive();
  if (index0 < 0 || index0 >= RecordCount())
    throw DataError("Dataset '" + name_ + "': linha " + std::to_string(index0) + " fora dos limites");
  CheckBrowseMode();  // may cancel an insert, removing a row
  if (IsEmpty()) return;
  // The bounds were tested before the cancel. With three rows and an untouched new one at index 3,
  // MoveTo(3) passes the test, the cancel leaves three rows, and the position becomes 2.
  ScrollTo(std::min(index0, RecordCount() - 1));
  bof_ = eof_ = false;
}

// Scans from the first row in view order and stops at the first match. The open edit is settled
// before the search, even when nothing is found.
bool ClientDataSet::Locate(const std::string& fieldName, const Variant& value) {
  RequireActive();
  Field& f = FieldByName(fieldName);
  CheckBrowseMode();
  Variant wanted;
  try {
    // Converted to the field's type so that equal values compare equal; a value that cannot be
    // converted is taken as not found. Null finds a null cell.
    wanted = value.isNull() ? Variant() : f.Convert(value);
  } catch (const DataError&) {
    return false;
  }
  for (int i = 0; i < RecordCount(); ++i) {
    if (ValueAt(i, f.Index()) == wanted) {
      ScrollTo(i);
      bof_ = eof_ = false;
      return true;
    }
  }
  return false;
}

// --- Editing ---------------------------------------------------------------

UpdateStatus ClientDataSet::RowStatus() const {
  if (current_ < 0) return UpdateStatus::Unmodified;
  // Tested before the log, because a new row gets its log entry only when it is posted. A posted
  // new row stays Inserted through later edits.
  if (state_ == DataSetState::Insert) return UpdateStatus::Inserted;
  const LogEntry* log = LiveLog(SlotAt(current_));
  if (!log) return UpdateStatus::Unmodified;
  return log->kind == LogEntry::Kind::Inserted ? UpdateStatus::Inserted : UpdateStatus::Modified;
}

void ClientDataSet::Edit() {
  RequireActive();
  if (IsEditing()) return;
  if (IsEmpty()) {
    Append();
    return;
  }
  Fire(OnBeforeEdit);
  // A handler may have changed the dataset under us.
  if (state_ != DataSetState::Browse || IsEmpty()) return;
  // The buffer must be filled before the state changes, since ValueAt reads it as soon as
  // IsEditing holds.
  buffer_ = table_.row(SlotAt(current_));
  modified_ = false;
  SetState(DataSetState::Edit);
  Fire(OnAfterEdit);
}

void ClientDataSet::BeginNewRow(NewRowPlace place) {
  RequireActive();
  CheckBrowseMode();
  RequireActive();  // a handler of the post may have closed the dataset
  Fire(OnBeforeInsert);
  Fire(OnBeforeScroll);
  RequireActive();
  // A handler may have started an edit or insert of its own; that one stands and this call gives
  // way.
  if (state_ != DataSetState::Browse) return;
  // The count before the append is the new row's slot. The null row is stored at once so that the
  // row has a slot and a place in order_ before it is posted.
  const auto slot = static_cast<std::uint32_t>(table_.rowCount());
  table_.appendNullRow();
  // With three rows and current_ at 1, Insert takes position 1 and pushes the old row to 2, while
  // Append takes 3. Without a current row both add at the end.
  int pos = place == NewRowPlace::AfterLast || current_ < 0 ? RecordCount() : current_;
  order_.insert(static_cast<std::size_t>(pos), slot);
  buffer_ = BlankRow();
  modified_ = false;
  current_ = pos;
  bof_ = eof_ = false;
  SetState(DataSetState::Insert);
  NotifyData();
  Fire(OnAfterInsert);
  Fire(OnAfterScroll);
}

void ClientDataSet::Append() { BeginNewRow(NewRowPlace::AfterLast); }
void ClientDataSet::Insert() { BeginNewRow(NewRowPlace::BeforeCurrent); }

ClientDataSet::LogEntry* ClientDataSet::LiveLog(std::uint32_t slot) const {
  const auto it = log_.find(slot);
  // A Deleted entry counts as none: its slot no longer stands for a row in view.
  return it == log_.end() || it->second->kind == LogEntry::Kind::Deleted ? nullptr : it->second.get();
}

void ClientDataSet::LogChange(std::uint32_t slot, Row before) {
  // If a cell goes from 10 to 20 and then to 30 in two posts, the entry still holds 10.
  if (LiveLog(slot)) return;  // already logged: its original is kept
  auto e = std::make_unique<LogEntry>();
  e->kind = LogEntry::Kind::Modified;
  e->seq = nextSeq_++;
  e->original = std::move(before);
  e->slot = slot;
  log_[slot] = std::move(e);
}

void ClientDataSet::Post() {
  RequireActive();
  RequireEditing();
  NotifyUpdateRecord();  // pending edits of the views first, as the row is taken
  RequireEditing();
  Fire(OnBeforePost);
  RequireEditing();  // a handler may have cancelled the edit
  // Looked up after the handlers, which may have moved the current row.
  const std::uint32_t slot = SlotAt(current_);
  if (state_ == DataSetState::Insert) {
    // A new row is stored and logged even when no cell was assigned, unlike an edit.
    table_.setRow(slot, buffer_);
    auto e = std::make_unique<LogEntry>();
    e->kind = LogEntry::Kind::Inserted;
    e->seq = nextSeq_++;
    e->slot = slot;
    log_[slot] = std::move(e);
  } else if (modified_) {
    Row before = table_.row(slot);
    // modified_ records that a cell was assigned, not that the row differs. A value changed and
    // then changed back ends here without a log entry.
    if (buffer_ != before) {
      table_.setRow(slot, buffer_);
      LogChange(slot, std::move(before));
    }
  }
  buffer_.clear();
  modified_ = false;
  // The table is written by now, because from this state on observers read the row from it and no
  // longer from the buffer.
  SetState(DataSetState::Browse);
  NotifyRecord(current_);
  Fire(OnAfterPost);
}

void ClientDataSet::Cancel() {
  if (!IsEditing()) return;
  Fire(OnBeforeCancel);
  bool wasInsert = state_ == DataSetState::Insert;
  buffer_.clear();
  modified_ = false;
  if (wasInsert) {
    // The new row is the last stored one: nothing was stored after it.
    order_.erase(static_cast<std::size_t>(current_));
    table_.popRow();
    // Cancelling a row appended at 3 leaves three rows and moves current_ to 2. Cancelling one
    // inserted at 1 keeps current_ at 1, which is again the row it had pushed down. If no row is
    // left, current_ becomes -1.
    if (current_ >= RecordCount()) current_ = RecordCount() - 1;
    bof_ = eof_ = IsEmpty();
  }
  SetState(DataSetState::Browse);
  // Removing a row shifts the positions after it, so observers are told of the whole data; a
  // cancelled edit concerns one row.
  if (wasInsert) NotifyData();
  else NotifyRecord(current_);
  Fire(OnAfterCancel);
}

void ClientDataSet::Delete() {
  RequireActive();
  if (state_ == DataSetState::Insert) {
    // A row not yet posted has no log entry, so cancelling it is enough, and the delete events do
    // not fire.
    Cancel();
    return;
  }
  if (IsEmpty()) throw DataError("Dataset '" + name_ + "' vazio: não há registro para excluir.");
  Fire(OnBeforeDelete);
  Fire(OnBeforeScroll);
  // The handlers may have closed or emptied the dataset or begun an insert; the deletion is then
  // given up without an error.
  if (!Active() || IsEmpty() || state_ == DataSetState::Insert) return;
  // Deleting a row under edit discards its unposted values.
  buffer_.clear();
  modified_ = false;
  const std::uint32_t slot = SlotAt(current_);
  LogEntry* log = LiveLog(slot);
  if (log && log->kind == LogEntry::Kind::Inserted) {
    log_.erase(slot);  // inserted and deleted: nothing to tell
  } else if (log) {
    // The entry keeps its original and its number, so it tells of the row as it was before its
    // first edit.
    log->kind = LogEntry::Kind::Deleted;
  } else {
    auto e = std::make_unique<LogEntry>();
    e->kind = LogEntry::Kind::Deleted;
    e->seq = nextSeq_++;
    // Taken from the table, so it holds the last posted values and not those of a dropped edit.
    e->original = table_.row(slot);
    e->slot = slot;
    log_[slot] = std::move(e);
  }
  order_.erase(static_cast<std::size_t>(current_));  // the slot stays unused
  // The next row moves into the gap and becomes current. Deleting the last of three rows moves
  // current_ from 2 to 1; deleting the only row gives -1.
  if (current_ >= RecordCount()) current_ = RecordCount() - 1;
  bof_ = eof_ = IsEmpty();
  // Tells observers only if the row was being edited; from Browse the state does not change.
  SetState(DataSetState::Browse);
  NotifyData();
  Fire(OnAfterDelete);
  Fire(OnAfterScroll);
}

}  // namespace platform::data
