// ClientDataSet: loading a packet, Data, Delta and the change log (merge,
// cancel, empty). Fields, states, navigation and editing are in
// ClientDataSet.cpp.

#include "platform/data/ClientDataSet.h"

#include <algorithm>

#include "platform/data/ClientDataSetRecord.h"
#include "platform/data/PacketCodec.h"

namespace platform::data {

// Inactive gives Null. When the view order is exactly slots 0 to n-1 and no slot lies unused, the
// packet takes the table itself; otherwise the live slots are gathered, in view order, into a new
// table. A pending edit needs no handling here, since its values are in buffer_ and not yet in the
// table.
Variant ClientDataSet::Data() const {
  if (!Active()) return Variant();
  Packet p;
  p.fields.reserve(fields_.size());
  for (const auto& f : fields_) p.fields.push_back({f->FieldName(), f->DataType(), f->Size()});
  // A new row counts once posted.
  const bool pending = state_ == DataSetState::Insert;
  // Equal counts rule out slots left behind by deleted rows, and the scan then looks for rows that
  // were moved. With three rows and the order 0, 2, 1 it stops at i = 1, because order_[1] is 2.
  bool inPlace = !pending && order_.size() == table_.rowCount();
  for (std::size_t i = 0; inPlace && !order_.identity() && i < order_.size(); ++i) inPlace = order_[i] == i;
  if (inPlace) {
    p.rows = PacketRows(table_);  // shared until either side writes
  } else {
    std::vector<std::uint32_t> slots;
    slots.reserve(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i)
      if (!pending || static_cast<int>(i) != current_) slots.push_back(order_[i]);
    p.rows = PacketRows(table_.gather(slots));
  }
  return Variant(std::move(p));
}

namespace {

[[noreturn]] void loadError(const std::string& ds, const std::string& what) {
  throw DataError("Dataset '" + ds + "': pacote inválido: " + what);
}

// Tells whether a cell can go into a field of type t. Integer is also accepted for Float, the one
// widening allowed. Null matches no type, so the caller has to skip null cells first.
bool cellFits(const Variant& v, FieldType t) {
  switch (t) {
    case FieldType::String: return v.type() == Variant::Type::String;
    case FieldType::Float: return v.type() == Variant::Type::Float || v.type() == Variant::Type::Integer;
    case FieldType::Integer: return v.type() == Variant::Type::Integer;
    case FieldType::Boolean: return v.type() == Variant::Type::Boolean;
    case FieldType::DateTime: return v.type() == Variant::Type::DateTime;
  }
  return false;
}

}  // namespace

// Works in two phases: the packet is checked and built into the local `table`, and only then are
// members written. Every loadError() is in the first phase, which is what leaves the old content
// and state intact when a packet is refused.
void ClientDataSet::SetData(const Variant& data) {
  if (!data.isPacket())
    loadError(name_, std::string("esperado pacote de dados, recebido ") + Variant::typeName(data.type()));
  const Packet& p = data.asPacket();
  if (p.isDelta) loadError(name_, "um pacote de alterações (delta) não pode ser carregado");

  // Map the packet's fields onto ours; new ones become dynamic fields.
  struct Target {
    int index;       // our field index (existing or to be added)
    FieldType type;  // our field's type
    int size;        // our field's size (strings)
  };
  // map[j] says where packet field j goes. With fields A and B defined and a packet of B and C,
  // map holds the indexes 1 and 2, `added` holds C, and the new width is 3.
  std::vector<Target> map;
  std::vector<FieldDef> added;
  map.reserve(p.fields.size());
  for (std::size_t j = 0; j < p.fields.size(); ++j) {
    const FieldDef& pf = p.fields[j];
    // FindField() does not know the names collected in `added`, so a repeated new name would be
    // added twice, and a repeated known one would send two packet fields to the same target.
    for (std::size_t k = 0; k < j; ++k)
      if (p.fields[k].name == pf.name) loadError(name_, "campo repetido " + pf.name);
    if (Field* f = FindField(pf.name)) {
      bool ok = f->DataType() == pf.type || (f->DataType() == FieldType::Float && pf.type == FieldType::Integer);
      if (!ok)
        loadError(name_, "campo " + pf.name + ": tipo " + fieldTypeName(pf.type) + " no pacote, " +
                             fieldTypeName(f->DataType()) + " no dataset");
      map.push_back({f->Index(), f->DataType(), f->Size()});
    } else {
      map.push_back({FieldCount() + static_cast<int>(added.size()), pf.type, pf.size});
      added.push_back(pf);
    }
  }
  const std::size_t width = fields_.size() + added.size();
  std::vector<FieldType> types;
  types.reserve(width);
  for (const auto& f : fields_) types.push_back(f->DataType());
  for (const FieldDef& d : added) types.push_back(d.type);

  ColumnTable table;
  if (const ColumnTable* cols = p.rows.columns()) {
    // Already typed by column: our columns are the packet's, shared; only
    // the lengths of strings our fields hold fewer characters of are checked.
    if (cols->columnCount() != p.fields.size()) loadError(name_, "colunas não correspondem aos campos");
    // Entries left at -1 are fields the packet does not have; select() makes a column of Nulls for
    // them.
    std::vector<int> from(width, -1);
    for (std::size_t j = 0; j < p.fields.size(); ++j) {
      const Target& t = map[j];
      if (cols->column(j).type() != p.fields[j].type) loadError(name_, "colunas não correspondem aos campos");
      from[static_cast<std::size_t>(t.index)] = static_cast<int>(j);
      // The texts are scanned only when our field has a limit and the packet's declared size is
      // absent or larger. For a field of 20, a packet size of 10 skips the scan, while 40 or 0
      // runs it.
      if (t.type != FieldType::String || t.size <= 0 || (p.fields[j].size > 0 && p.fields[j].size <= t.size))
        continue;
      const Column& c = cols->column(j);
      for (std::size_t i = 0; i < c.size(); ++i) {
        if (c.isNull(i)) continue;
        const std::string_view s = c.stringAt(i, cols->strings());
        // A UTF-8 text never has more characters than bytes, so the byte count settles most cells
        // cheaply. With a limit of 5, "ação" has 6 bytes and gets counted, then passes with its 4
        // characters.
        if (s.size() > static_cast<std::size_t>(t.size) &&
            utf8Length(std::string(s)) > static_cast<std::size_t>(t.size))
          loadError(name_, "linha " + std::to_string(i) + ", campo " + p.fields[j].name + ": texto com mais de " +
                               std::to_string(t.size) + " caracteres");
      }
    }
    table = cols->select(from, types);
  } else {
    table = ColumnTable(types);
    table.reserve(p.rows.size());
    Row cellsOut(width);
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      const Row& src = p.rows[i];
      if (src.size() != p.fields.size())
        loadError(name_, "linha " + std::to_string(i) + ": " + std::to_string(src.size()) + " células para " +
                             std::to_string(p.fields.size()) + " campos");
      // One buffer serves all rows, so it is reset to Null each time. Otherwise a null cell, or a
      // field the packet lacks, would keep the value of the row before.
      std::fill(cellsOut.begin(), cellsOut.end(), Variant());
      for (std::size_t j = 0; j < src.size(); ++j) {
        const Variant& c = src[j];
        if (c.isNull()) continue;
        const Target& t = map[j];
        if (!cellFits(c, t.type))
          loadError(name_, "linha " + std::to_string(i) + ", campo " + p.fields[j].name + ": valor " +
                               c.debugString() + " não é do tipo " + fieldTypeName(t.type));
        if (t.type == FieldType::String && t.size > 0) {
          // cellFits() has just confirmed a String here, so stringIf() can be dereferenced.
          const std::string& s = *c.stringIf();
          if (s.size() > static_cast<std::size_t>(t.size) && utf8Length(s) > static_cast<std::size_t>(t.size))
            loadError(name_, "linha " + std::to_string(i) + ", campo " + p.fields[j].name + ": texto com mais de " +
                                 std::to_string(t.size) + " caracteres");
        }
        cellsOut[static_cast<std::size_t>(t.index)] = c;
      }
      table.appendRow(cellsOut);
    }
  }

  // Accepted: nothing below throws before the content is replaced.
  bool wasActive = Active();
  bool wasBrowse = state_ == DataSetState::Browse;
  // Holds notifications back while fields, rows and state are replaced, so that observers never
  // read a half-replaced dataset. The pending flags set below are what EnableControls() later
  // sends.
  DisableControls();
  for (const FieldDef& d : added) {
    std::unique_ptr<Field> f;
    // FieldCount() grows with each field pushed below, so these indexes come out equal to those
    // already written into `map` and used to lay out the table. The loop must therefore keep the
    // order of `added`.
    int idx = FieldCount();
    switch (d.type) {
      case FieldType::String: f.reset(new StringField(*this, d.name, d.size, idx)); break;
      case FieldType::Float: f.reset(new FloatField(*this, d.name, idx)); break;
      case FieldType::Integer: f.reset(new IntegerField(*this, d.name, idx)); break;
      case FieldType::DateTime: f.reset(new DateTimeField(*this, d.name, idx)); break;
      case FieldType::Boolean: f.reset(new BooleanField(*this, d.name, idx)); break;
    }
    f->dynamic_ = true;
    byName_[d.name] = f.get();
    fieldPtrs_.push_back(f.get());
    fields_.push_back(std::move(f));
    pendingLayout_ = true;
  }
  ResetContent();
  table_ = std::move(table);
  order_.assignIdentity(table_.rowCount());
  current_ = order_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = order_.empty();
  state_ = DataSetState::Browse;
  // The old flag is kept with ||, because an enclosing DisableControls() may already have a state
  // change waiting.
  pendingState_ = pendingState_ || !wasBrowse;
  pendingData_ = true;
  EnableControls();
  // Only a dataset that was inactive counts as opened; a reload fires neither event. They come
  // last, so handlers see the new content and Browse state.
  if (!wasActive) {
    Fire(OnAfterOpen);
    Fire(OnAfterScroll);
  }
}

// Builds one delta row for each log entry. The new values are read from the table now, not at the
// time of the change, so a row inserted and then edited twice is a single insert with its latest
// posted values.
Variant ClientDataSet::Delta() const {
  if (!Active()) return Variant();
  Packet p;
  p.isDelta = true;
  p.fields.reserve(fields_.size());
  for (const auto& f : fields_) p.fields.push_back({f->FieldName(), f->DataType(), f->Size()});
  std::vector<const LogEntry*> entries;
  entries.reserve(log_.size());
  for (const auto& [id, e] : log_) entries.push_back(e.get());
  // log_ is an unordered map, so its iteration order means nothing; seq restores the order of
  // first changes.
  std::sort(entries.begin(), entries.end(), [](const LogEntry* a, const LogEntry* b) { return a->seq < b->seq; });
  p.delta.reserve(entries.size());
  for (const LogEntry* e : entries) {
    DeltaRow d;
    switch (e->kind) {
      case LogEntry::Kind::Inserted:
        d.op = DeltaRow::Op::Insert;
        d.newValues = table_.row(e->slot);
        break;
      case LogEntry::Kind::Modified:
        d.op = DeltaRow::Op::Update;
        d.oldValues = e->original;
        d.newValues = table_.row(e->slot);
        break;
      case LogEntry::Kind::Deleted:
        d.op = DeltaRow::Op::Delete;
        d.oldValues = e->original;
        break;
    }
    p.delta.push_back(std::move(d));
  }
  return Variant(std::move(p));
}

int ClientDataSet::ChangeCount() const { return static_cast<int>(log_.size()); }

// The table already holds every posted value, so merging only has to forget the originals. Raising
// the epoch makes older marks void.
void ClientDataSet::MergeChangeLog() {
  log_.clear();
  ++logEpoch_;
}

// Copies each changed row as it is stored now, so later edits do not alter the mark. A deleted row
// needs only its slot, as its values cannot change again.
ClientDataSet::LogMark ClientDataSet::MarkChangeLog() const {
  LogMark mark;
  mark.epoch_ = logEpoch_;
  mark.entries_.reserve(log_.size());
  for (const auto& [slot, e] : log_) {
    if (e->kind == LogEntry::Kind::Deleted) mark.entries_.push_back({slot, true, {}});
    else mark.entries_.push_back({slot, false, table_.row(slot)});
  }
  return mark;
}

// Each marked row is compared with its present state. If a value was 0, was marked at 100 and is
// still 100, the entry goes; if it is 150 by now, the entry stays as an update from 100 to 150.
// Changes to rows outside the mark are left alone.
void ClientDataSet::MergeChangeLog(const LogMark& mark) {
  if (mark.epoch_ != logEpoch_) return;
  for (const LogMark::Entry& m : mark.entries_) {
    const auto it = log_.find(m.slot);
    if (m.deleted) {
      // A deleted row changes no more: its entry is the one marked.
      if (it != log_.end()) log_.erase(it);
      continue;
    }
    if (it == log_.end()) {
      // Inserted, marked, then deleted: its delete is still to tell.
      auto e = std::make_unique<LogEntry>();
      e->kind = LogEntry::Kind::Deleted;
      // The new number puts this delete after all changes logged so far.
      e->seq = nextSeq_++;
      e->original = m.row;
      e->slot = m.slot;
      log_[m.slot] = std::move(e);
      continue;
    }
    LogEntry& e = *it->second;
    if (e.kind == LogEntry::Kind::Deleted) {
      // The row was deleted after the mark, so its delete must now report the marked values as the
      // old ones.
      e.original = m.row;
    } else if (table_.row(m.slot) == m.row) {
      log_.erase(it);
    } else {
      // This also turns a marked insert into an update, since the inserted row has become part of
      // the data.
      e.kind = LogEntry::Kind::Modified;
      e.original = m.row;
    }
  }
}

void ClientDataSet::CancelUpdates() {
  if (!Active()) return;
  if (IsEditing()) Cancel();
  if (log_.empty()) return;
  std::vector<LogEntry*> entries;
  for (auto& [id, e] : log_) entries.push_back(e.get());
  // Sorting makes deleted rows come back in the order of their first changes, not in the map's
  // arbitrary order.
  std::sort(entries.begin(), entries.end(), [](const LogEntry* a, const LogEntry* b) { return a->seq < b->seq; });
  bool removeInserted = false;
  for (LogEntry* e : entries) {
    switch (e->kind) {
      case LogEntry::Kind::Modified: table_.setRow(e->slot, e->original); break;
      case LogEntry::Kind::Inserted: removeInserted = true; break;
      case LogEntry::Kind::Deleted:
        // The slot is taken before the append, when the row count equals the index the new row
        // will get: 5 for a table of 5 rows. The row does not return to its old slot.
        order_.push_back(static_cast<std::uint32_t>(table_.rowCount()));
        table_.appendRow(e->original);
        break;
    }
  }
  if (removeInserted) {
    // LiveLog() looks the slot up in log_, so this has to run before the log is cleared.
    order_.eraseIf([this](std::uint32_t slot) {
      const LogEntry* log = LiveLog(slot);
      return log && log->kind == LogEntry::Kind::Inserted;
    });
  }
  log_.clear();
  ++logEpoch_;
  // Brings the current row back into range: index 4 with 3 rows left becomes 2, and no rows gives
  // -1. The next line covers rows that returned to an empty dataset.
  if (current_ >= RecordCount()) current_ = RecordCount() - 1;
  if (current_ < 0 && !IsEmpty()) current_ = 0;
  bof_ = eof_ = IsEmpty();
  NotifyData();
}

void ClientDataSet::EmptyDataSet() {
  RequireActive();
  // Cancelling comes before the reset, so an OnBeforeCancel handler that throws stops the call
  // with the rows still in place.
  if (IsEditing()) Cancel();
  ResetContent();
  NotifyData();
}

}  // namespace platform::data
