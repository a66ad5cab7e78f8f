#pragma once
// ClientDataSet: an in-memory table of rows with typed fields, a current row,
// the states inactive / browse / edit / insert, and a change log of the
// updates, inserts and deletes made since the data was last loaded or the
// log last merged.
//
// Costs: editing a row, Delta() of k logged changes, ChangeCount() and
// MergeChangeLog() are O(k), never O(rows). The log is keyed by a stable row
// id and captures a row's original values at its first change.
//
// Storage: the rows are held by column (see ColumnTable: plain values, each
// distinct string once, a column of one value stored once); a view order
// maps row positions to stored rows. A packet decoded by column is loaded
// without a copy, its table shared until the dataset first writes to it;
// Data() shares the dataset's table the same way.
//
// Events are std::function members; the sender is the dataset. A Before*
// handler that throws aborts the operation and leaves the dataset exactly
// as it was (OnBeforeEdit runs while the state is still Browse). After*
// handlers run once the operation is complete (OnAfterPost: the row stored
// in the log, state Browse, the posted row current); their exceptions reach
// the caller, the dataset's state being final already.
//
// Moving to another row (First, Next, Prior, Last, MoveTo), Insert and
// Append while a row is in Edit or Insert state first settle that row:
// Post() when it was modified (with its events), Cancel() otherwise.
//
// Not thread-safe: one thread (the user-interface thread) uses a dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/ColumnTable.h"
#include "platform/data/DataError.h"
#include "platform/data/Field.h"
#include "platform/data/Packet.h"
#include "platform/data/RowOrder.h"
#include "platform/data/Variant.h"

namespace platform::data {

class DataSetObserver;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// Status of a row against the last load or merge.
enum class UpdateStatus { Unmodified, Modified, Inserted };

class ClientDataSet {
 public:
  using Event = std::function<void(ClientDataSet&)>;

  explicit ClientDataSet(std::string name);
  ~ClientDataSet();
  ClientDataSet(const ClientDataSet&) = delete;
  ClientDataSet& operator=(const ClientDataSet&) = delete;

  const std::string& Name() const { return name_; }

  // --- Field definitions. REQUIRES: the dataset inactive (DataError);
  // the name not yet used. The returned pointer lives with the dataset.
  StringField* AddStringField(const std::string& name, int size);
  FloatField* AddFloatField(const std::string& name);
  IntegerField* AddIntegerField(const std::string& name);
  DateTimeField* AddDateTimeField(const std::string& name);
  BooleanField* AddBooleanField(const std::string& name);
  Field* AddField(const FieldDef& def);

  // Throws DataError "Campo 'X' não encontrado".
  Field& FieldByName(const std::string& name) const;
  Field* FindField(const std::string& name) const;  // nullptr when absent
  // In declared order, then fields added by loaded packets.
  const std::vector<Field*>& Fields() const { return fieldPtrs_; }
  int FieldCount() const { return static_cast<int>(fieldPtrs_.size()); }

  // --- Open and close. Open() with no data gives an empty dataset of its
  // fields; Close() cancels an edit (no events) and drops rows and log.
  void Open();
  void Close();
  bool Active() const { return state_ != DataSetState::Inactive; }
  DataSetState State() const { return state_; }
  // In Edit or Insert state: a row is being edited or a new row entered.
  bool IsEditing() const { return state_ == DataSetState::Edit || state_ == DataSetState::Insert; }

  // --- Navigation. RecNo is 1-based (0 when empty); CurrentIndex 0-based
  // (-1 when empty). Bof/Eof follow the usual rules: First sets Bof, Next
  // on the last row sets Eof, both are true on an empty dataset.
  void First();
  void Next();
  void Prior();
  void Last();
  void MoveTo(int index0);  // REQUIRES: 0 <= index0 < RecordCount()
  // Moves to the first row whose field equals value; false (and no move)
  // when none does.
  bool Locate(const std::string& fieldName, const Variant& value);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecNo() const { return current_ + 1; }
  int CurrentIndex() const { return current_; }
  bool IsEmpty() const { return order_.empty(); }
  int RecordCount() const { return static_cast<int>(order_.size()); }

  // --- Editing. REQUIRES: Active() (DataError otherwise).
  // Edit on an empty dataset starts an insert (Append). Edit while editing
  // does nothing.
  void Edit();
  // Stores the edit buffer and logs the change (an unmodified edit stores
  // and logs nothing). Browse state: DataError.
  void Post();
  // Drops the edit buffer (an inserted row disappears). Browse: no-op.
  void Cancel();
  void Append();  // new row after the last
  void Insert();  // new row before the current one
  // Deletes the current row (Insert state: cancels the insert). Empty
  // dataset: DataError.
  void Delete();
  // The edit buffer differs from the stored row.
  bool Modified() const { return modified_; }
  UpdateStatus RowStatus() const;  // of the current row

  // --- Packets.
  // The whole content (stored values: neither a pending edit nor an unposted
  // new row) as a Packet in a
  // Variant; Null when inactive.
  Variant Data() const;
  // Loads a packet: replaces the content, drops the change log, opens the
  // dataset, current row the first. Fields are matched by name: defined
  // fields keep their settings; packet fields not defined are added as
  // dynamic fields; defined fields missing from the packet stay, Null.
  // Throws DataError saying what and where (type mismatch, wrong cell
  // count, string too long, a delta packet, not a packet); the dataset then
  // keeps its old content and state.
  void SetData(const Variant& data);
  // The change log as a delta Packet with all the dataset's fields (see
  // doc/protocol.md "Data packets"), in the order of each row's first change;
  // Null when inactive.
  Variant Delta() const;
  int ChangeCount() const;  // rows in Delta()
  // Makes the logged changes part of the data and empties the log.
  void MergeChangeLog();
  // The changes of the log as they stand now, to merge just those later: a
  // save's reply may come after more changes were made (a reply lost, the
  // save sent again later).
  class LogMark {
   public:
    LogMark() = default;
    bool empty() const { return entries_.empty(); }

   private:
    friend class ClientDataSet;
    struct Entry {
      std::uint32_t slot;
      bool deleted;  // else the row as it was then
      Row row;
    };
    std::uint64_t epoch_ = 0;
    std::vector<Entry> entries_;
  };
  LogMark MarkChangeLog() const;
  // False once the log was merged, cancelled or the content replaced since
  // the mark: it names nothing of the log any more.
  bool MarkIsCurrent(const LogMark& mark) const { return mark.epoch_ == logEpoch_; }
  // Makes the changes `mark` holds part of the data, as MergeChangeLog()
  // does for the whole log; a row changed again since keeps a change from
  // the marked values to its values now, a row deleted since its delete.
  // Nothing happens when the log was merged, cancelled or the content
  // replaced since the mark.
  void MergeChangeLog(const LogMark& mark);
  // Undoes every logged change: updated rows get their original values,
  // inserted rows go, deleted rows come back (at the end).
  void CancelUpdates();
  // Removes every row and the log; the dataset stays open.
  void EmptyDataSet();
  // Puts the rows in another order, a view only: order[i] is the index of
  // the row that goes to position i (a permutation of 0..RecordCount()-1).
  // The current row stays current, the change log and the rows' values are
  // untouched; views reread everything. REQUIRES: browse state (DataError
  // otherwise, or for an order that is no permutation).
  void Reorder(const std::vector<int>& order);

  // --- Views.
  void AddObserver(DataSetObserver* observer);
  void RemoveObserver(DataSetObserver* observer);
  // While disabled (nestable), observers are not told anything; enabling
  // again sends one DataSetChanged (and StateChanged) when anything happened.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // A stored or buffered cell, without moving. REQUIRES: valid indexes.
  Variant ValueAt(int rowIndex, int fieldIndex) const;

  Event OnBeforeInsert, OnAfterInsert;
  Event OnBeforeEdit, OnAfterEdit;
  Event OnBeforePost, OnAfterPost;
  Event OnBeforeCancel, OnAfterCancel;
  Event OnBeforeDelete, OnAfterDelete;
  Event OnBeforeScroll, OnAfterScroll;
  Event OnAfterOpen, OnAfterClose;

 private:
  friend class Field;
  friend class StringField;
  struct LogEntry;

  template <class F>
  F* AddTypedField(std::unique_ptr<F> field);
  void RequireInactiveForDefinition() const;
  void RequireActive() const;
  void RequireEditing() const;
  Variant CurrentCell(int fieldIndex) const;
  void AssignCell(Field& field, Variant value);
  void CheckBrowseMode();
  void ScrollTo(int index);
  // Where Append and Insert put the new row (an empty dataset: at the end).
  enum class NewRowPlace { AfterLast, BeforeCurrent };
  void BeginNewRow(NewRowPlace place);
  void SetState(DataSetState s);
  void LogChange(std::uint32_t slot, Row before);
  // The log entry of a stored row (Inserted or Modified), nullptr when the
  // row has none.
  LogEntry* LiveLog(std::uint32_t slot) const;
  Row BlankRow() const;
  std::uint32_t SlotAt(int rowIndex) const { return order_[static_cast<std::size_t>(rowIndex)]; }
  void ResetContent();
  void Fire(const Event& e);
  template <class Fn>
  void Notify(Fn fn);
  void NotifyState();
  void NotifyData();
  void NotifyRecord(int rowIndex);
  void NotifyField(const Field& field, int rowIndex);
  void NotifyUpdateRecord();
  void NotifyScroll(int oldIndex, int newIndex);
  void NotifyLayout();

  std::string name_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<Field*> fieldPtrs_;
  std::unordered_map<std::string, Field*> byName_;

  DataSetState state_ = DataSetState::Inactive;
  // Stored rows by column; a stored row's place there (its slot) is its id
  // until the content is replaced. Slots of deleted rows stay unused.
  ColumnTable table_;
  RowOrder order_;  // row position -> slot
  int current_ = -1;
  bool bof_ = true, eof_ = true;

  Row buffer_;             // edit buffer of the current row (Edit, Insert)
  bool modified_ = false;  // buffer_ differs from what is stored

  // Change log: by slot, only the rows changed since the last load or merge
  // (nothing per row for the others); order of first change via seq.
  std::unordered_map<std::uint32_t, std::unique_ptr<LogEntry>> log_;
  std::uint64_t nextSeq_ = 1;
  // Counts the times the log was emptied whole (merge, cancel, new
  // content), after which older marks name nothing.
  std::uint64_t logEpoch_ = 0;

  std::vector<DataSetObserver*> observers_;
  int disableCount_ = 0;
  bool pendingState_ = false, pendingData_ = false, pendingLayout_ = false;
};

// A readable rendering of a delta for tests and traces:
//   update(CDPRODUTO=10,VRORCAMENTOJAN 0->100) delete(CDPRODUTO=11) insert(CDPRODUTO=12)
// Entries are separated by one blank. Each names the key field with its
// value (old for update and delete, new for insert); updates then list the
// changed fields in field order as "NAME old->new". Values are their plain
// decimal text, Null as "null". An absent key field is left out.
std::string DescribeDelta(const Packet& delta, const std::string& keyField);

}  // namespace platform::data
