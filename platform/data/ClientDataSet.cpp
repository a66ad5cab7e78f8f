#include "platform/data/ClientDataSet.h"

#include <algorithm>

#include "platform/data/DataSetObserver.h"
#include "platform/data/PacketCodec.h"

namespace platform::data {

struct ClientDataSet::Record {
  std::uint64_t id = 0;
  Row values;
  LogEntry* log = nullptr;  // its change since the last load or merge
};

struct ClientDataSet::LogEntry {
  enum class Kind { Inserted, Modified, Deleted };
  Kind kind = Kind::Modified;
  std::uint64_t seq = 0;     // order of the row's first change
  Row original;              // Modified, Deleted: the row as loaded or merged
  Record* record = nullptr;  // Inserted, Modified: the live row
};

namespace {

const Variant& nullVariant() {
  static const Variant v;
  return v;
}

const char* const kNotEditing = "Dataset não está em modo de edição ou inserção.";

}  // namespace

ClientDataSet::ClientDataSet(std::string name) : name_(std::move(name)) {}

ClientDataSet::~ClientDataSet() {
  auto copy = observers_;
  for (auto* o : copy) o->DataSetDestroying();
}

// --- Field definitions -----------------------------------------------------

void ClientDataSet::RequireInactiveForDefinition() const {
  if (Active())
    throw DataError("Dataset '" + name_ + "' está aberto: não é possível alterar seus campos.");
}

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
  return AddTypedField(std::unique_ptr<StringField>(
      new StringField(*this, name, size < 0 ? 0 : size, FieldCount())));
}

FloatField* ClientDataSet::AddFloatField(const std::string& name) {
  return AddTypedField(std::unique_ptr<FloatField>(new FloatField(*this, name, FieldCount())));
}

IntegerField* ClientDataSet::AddIntegerField(const std::string& name) {
  return AddTypedField(std::unique_ptr<IntegerField>(new IntegerField(*this, name, FieldCount())));
}

DateTimeField* ClientDataSet::AddDateTimeField(const std::string& name) {
  return AddTypedField(
      std::unique_ptr<DateTimeField>(new DateTimeField(*this, name, FieldCount())));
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
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  bool state = pendingState_, data = pendingData_, layout = pendingLayout_;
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
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) throw DataError(kNotEditing);
}

void ClientDataSet::SetState(DataSetState s) {
  if (state_ == s) return;
  state_ = s;
  NotifyState();
}

Row ClientDataSet::BlankRow() const { return Row(fields_.size()); }

void ClientDataSet::ResetContent() {
  rows_.clear();
  log_.clear();
  buffer_.clear();
  modified_ = false;
  current_ = -1;
  bof_ = eof_ = true;
}

void ClientDataSet::Open() {
  if (Active()) return;
  ResetContent();
  SetState(DataSetState::Browse);
  NotifyData();
  Fire(OnAfterOpen);
  Fire(OnAfterScroll);
}

void ClientDataSet::Close() {
  if (!Active()) return;
  ResetContent();
  SetState(DataSetState::Inactive);
  NotifyData();
  Fire(OnAfterClose);
}

// --- Cells -----------------------------------------------------------------

const Variant& ClientDataSet::CurrentCell(int fieldIndex) const {
  if (current_ < 0 || !Active()) return nullVariant();
  return ValueAt(current_, fieldIndex);
}

const Variant& ClientDataSet::ValueAt(int rowIndex, int fieldIndex) const {
  if (rowIndex < 0 || rowIndex >= RecordCount() || fieldIndex < 0 || fieldIndex >= FieldCount())
    throw DataError("Dataset '" + name_ + "': linha " + std::to_string(rowIndex) + ", campo " +
                    std::to_string(fieldIndex) + " fora dos limites");
  if (rowIndex == current_ && (state_ == DataSetState::Edit || state_ == DataSetState::Insert))
    return buffer_[static_cast<std::size_t>(fieldIndex)];
  return rows_[static_cast<std::size_t>(rowIndex)]->values[static_cast<std::size_t>(fieldIndex)];
}

void ClientDataSet::AssignCell(Field& field, Variant value) {
  RequireEditing();
  Variant& cell = buffer_[static_cast<std::size_t>(field.Index())];
  if (cell == value) return;
  cell = std::move(value);
  modified_ = true;
  NotifyField(field, current_);
}

// --- Navigation ------------------------------------------------------------

void ClientDataSet::CheckBrowseMode() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  if (modified_)
    Post();
  else
    Cancel();
}

void ClientDataSet::ScrollTo(int index) {
  if (index == current_) return;
  Fire(OnBeforeScroll);
  int old = current_;
  current_ = index;
  NotifyScroll(old, index);
  Fire(OnAfterScroll);
}

void ClientDataSet::First() {
  RequireActive();
  CheckBrowseMode();
  if (!IsEmpty()) ScrollTo(0);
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
    throw DataError("Dataset '" + name_ + "': linha " + std::to_string(index0) +
                    " fora dos limites");
  CheckBrowseMode();  // may cancel an insert, removing a row
  if (IsEmpty()) return;
  ScrollTo(std::min(index0, RecordCount() - 1));
  bof_ = eof_ = false;
}

bool ClientDataSet::Locate(const std::string& fieldName, const Variant& value) {
  RequireActive();
  Field& f = FieldByName(fieldName);
  CheckBrowseMode();
  Variant wanted;
  try {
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
  const Record& r = *rows_[static_cast<std::size_t>(current_)];
  if (state_ == DataSetState::Insert) return UpdateStatus::Inserted;
  if (!r.log) return UpdateStatus::Unmodified;
  return r.log->kind == LogEntry::Kind::Inserted ? UpdateStatus::Inserted : UpdateStatus::Modified;
}

void ClientDataSet::Edit() {
  RequireActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
  if (IsEmpty()) {
    Append();
    return;
  }
  Fire(OnBeforeEdit);
  // A handler may have changed the dataset under us.
  if (state_ != DataSetState::Browse || IsEmpty()) return;
  buffer_ = rows_[static_cast<std::size_t>(current_)]->values;
  modified_ = false;
  SetState(DataSetState::Edit);
  Fire(OnAfterEdit);
}

void ClientDataSet::BeginNewRow(bool append) {
  RequireActive();
  CheckBrowseMode();
  RequireActive();  // a handler of the post may have closed the dataset
  Fire(OnBeforeInsert);
  Fire(OnBeforeScroll);
  RequireActive();
  if (state_ != DataSetState::Browse) return;
  auto rec = std::make_unique<Record>();
  rec->id = nextId_++;
  rec->values = BlankRow();
  int pos = append || current_ < 0 ? RecordCount() : current_;
  rows_.insert(rows_.begin() + pos, std::move(rec));
  buffer_ = BlankRow();
  modified_ = false;
  current_ = pos;
  bof_ = eof_ = false;
  SetState(DataSetState::Insert);
  NotifyData();
  Fire(OnAfterInsert);
  Fire(OnAfterScroll);
}

void ClientDataSet::Append() { BeginNewRow(true); }
void ClientDataSet::Insert() { BeginNewRow(false); }

void ClientDataSet::LogChange(Record& rec, const Row& before) {
  if (rec.log) return;  // already logged: its original is kept
  auto e = std::make_unique<LogEntry>();
  e->kind = LogEntry::Kind::Modified;
  e->seq = nextSeq_++;
  e->original = before;
  e->record = &rec;
  rec.log = e.get();
  log_[rec.id] = std::move(e);
}

void ClientDataSet::Post() {
  RequireActive();
  RequireEditing();
  NotifyUpdateRecord();  // pending edits of the views first, as the row is taken
  RequireEditing();
  Fire(OnBeforePost);
  RequireEditing();  // a handler may have cancelled the edit
  Record& rec = *rows_[static_cast<std::size_t>(current_)];
  if (state_ == DataSetState::Insert) {
    rec.values = std::move(buffer_);
    auto e = std::make_unique<LogEntry>();
    e->kind = LogEntry::Kind::Inserted;
    e->seq = nextSeq_++;
    e->record = &rec;
    rec.log = e.get();
    log_[rec.id] = std::move(e);
  } else if (modified_ && buffer_ != rec.values) {
    Row before = std::move(rec.values);
    rec.values = std::move(buffer_);
    LogChange(rec, before);
  }
  buffer_.clear();
  modified_ = false;
  SetState(DataSetState::Browse);
  NotifyRecord(current_);
  Fire(OnAfterPost);
}

void ClientDataSet::Cancel() {
  if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) return;
  Fire(OnBeforeCancel);
  bool wasInsert = state_ == DataSetState::Insert;
  buffer_.clear();
  modified_ = false;
  if (wasInsert) {
    rows_.erase(rows_.begin() + current_);
    if (current_ >= RecordCount()) current_ = RecordCount() - 1;
    bof_ = eof_ = IsEmpty();
  }
  SetState(DataSetState::Browse);
  if (wasInsert)
    NotifyData();
  else
    NotifyRecord(current_);
  Fire(OnAfterCancel);
}

void ClientDataSet::Delete() {
  RequireActive();
  if (state_ == DataSetState::Insert) {
    Cancel();
    return;
  }
  if (IsEmpty())
    throw DataError("Dataset '" + name_ + "' vazio: não há registro para excluir.");
  Fire(OnBeforeDelete);
  Fire(OnBeforeScroll);
  if (!Active() || IsEmpty() || state_ == DataSetState::Insert) return;
  buffer_.clear();
  modified_ = false;
  auto it = rows_.begin() + current_;
  Record& rec = **it;
  if (rec.log && rec.log->kind == LogEntry::Kind::Inserted) {
    log_.erase(rec.id);  // inserted and deleted: nothing to tell
  } else if (rec.log) {
    rec.log->kind = LogEntry::Kind::Deleted;
    rec.log->record = nullptr;
  } else {
    auto e = std::make_unique<LogEntry>();
    e->kind = LogEntry::Kind::Deleted;
    e->seq = nextSeq_++;
    e->original = std::move(rec.values);
    log_[rec.id] = std::move(e);
  }
  rows_.erase(it);
  if (current_ >= RecordCount()) current_ = RecordCount() - 1;
  bof_ = eof_ = IsEmpty();
  SetState(DataSetState::Browse);
  NotifyData();
  Fire(OnAfterDelete);
  Fire(OnAfterScroll);
}

// --- Packets ---------------------------------------------------------------

Variant ClientDataSet::Data() const {
  if (!Active()) return Variant();
  Packet p;
  p.fields.reserve(fields_.size());
  for (const auto& f : fields_) p.fields.push_back({f->FieldName(), f->DataType(), f->Size()});
  p.rows.reserve(rows_.size());
  const Record* pending =
      state_ == DataSetState::Insert ? rows_[static_cast<std::size_t>(current_)].get() : nullptr;
  for (const auto& r : rows_)
    if (r.get() != pending) p.rows.push_back(r->values);  // a new row counts once posted
  return Variant(std::move(p));
}

namespace {

[[noreturn]] void loadError(const std::string& ds, const std::string& what) {
  throw DataError("Dataset '" + ds + "': pacote inválido: " + what);
}

bool cellFits(const Variant& v, FieldType t) {
  switch (t) {
    case FieldType::String: return v.type() == Variant::Type::String;
    case FieldType::Float:
      return v.type() == Variant::Type::Float || v.type() == Variant::Type::Integer;
    case FieldType::Integer: return v.type() == Variant::Type::Integer;
    case FieldType::Boolean: return v.type() == Variant::Type::Boolean;
    case FieldType::DateTime: return v.type() == Variant::Type::DateTime;
  }
  return false;
}

}  // namespace

void ClientDataSet::SetData(const Variant& data) {
  if (!data.isPacket())
    loadError(name_, std::string("esperado pacote de dados, recebido ") +
                         Variant::typeName(data.type()));
  const Packet& p = data.asPacket();
  if (p.isDelta) loadError(name_, "um pacote de alterações (delta) não pode ser carregado");

  // Map the packet's fields onto ours; new ones become dynamic fields.
  struct Target {
    int index;        // our field index (existing or to be added)
    FieldType type;   // our field's type
    int size;         // our field's size (strings)
  };
  std::vector<Target> map;
  std::vector<FieldDef> added;
  map.reserve(p.fields.size());
  for (std::size_t j = 0; j < p.fields.size(); ++j) {
    const FieldDef& pf = p.fields[j];
    for (std::size_t k = 0; k < j; ++k)
      if (p.fields[k].name == pf.name) loadError(name_, "campo repetido " + pf.name);
    if (Field* f = FindField(pf.name)) {
      bool ok = f->DataType() == pf.type ||
                (f->DataType() == FieldType::Float && pf.type == FieldType::Integer);
      if (!ok)
        loadError(name_, "campo " + pf.name + ": tipo " + fieldTypeName(pf.type) +
                             " no pacote, " + fieldTypeName(f->DataType()) + " no dataset");
      map.push_back({f->Index(), f->DataType(), f->Size()});
    } else {
      map.push_back({FieldCount() + static_cast<int>(added.size()), pf.type, pf.size});
      added.push_back(pf);
    }
  }
  const std::size_t width = fields_.size() + added.size();

  std::vector<std::unique_ptr<Record>> rows;
  rows.reserve(p.rows.size());
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const Row& src = p.rows[i];
    if (src.size() != p.fields.size())
      loadError(name_, "linha " + std::to_string(i) + ": " + std::to_string(src.size()) +
                           " células para " + std::to_string(p.fields.size()) + " campos");
    auto rec = std::make_unique<Record>();
    rec->id = nextId_++;
    rec->values.resize(width);
    for (std::size_t j = 0; j < src.size(); ++j) {
      const Variant& c = src[j];
      if (c.isNull()) continue;
      const Target& t = map[j];
      if (!cellFits(c, t.type))
        loadError(name_, "linha " + std::to_string(i) + ", campo " + p.fields[j].name +
                             ": valor " + c.debugString() + " não é do tipo " +
                             fieldTypeName(t.type));
      Variant& dst = rec->values[static_cast<std::size_t>(t.index)];
      if (t.type == FieldType::Float && c.type() == Variant::Type::Integer) {
        dst = Variant(c.toFloat());
        continue;
      }
      if (t.type == FieldType::String && t.size > 0) {
        const std::string& s = c.toString();
        if (s.size() > static_cast<std::size_t>(t.size) &&
            utf8Length(s) > static_cast<std::size_t>(t.size))
          loadError(name_, "linha " + std::to_string(i) + ", campo " + p.fields[j].name +
                               ": texto com mais de " + std::to_string(t.size) + " caracteres");
      }
      dst = c;
    }
    rows.push_back(std::move(rec));
  }

  // Accepted: nothing below throws before the content is replaced.
  bool wasActive = Active();
  bool wasBrowse = state_ == DataSetState::Browse;
  DisableControls();
  for (const FieldDef& d : added) {
    std::unique_ptr<Field> f;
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
  rows_ = std::move(rows);
  current_ = rows_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = rows_.empty();
  state_ = DataSetState::Browse;
  pendingState_ = pendingState_ || !wasBrowse;
  pendingData_ = true;
  EnableControls();
  if (!wasActive) {
    Fire(OnAfterOpen);
    Fire(OnAfterScroll);
  }
}

Variant ClientDataSet::Delta() const {
  if (!Active()) return Variant();
  Packet p;
  p.isDelta = true;
  p.fields.reserve(fields_.size());
  for (const auto& f : fields_) p.fields.push_back({f->FieldName(), f->DataType(), f->Size()});
  std::vector<const LogEntry*> entries;
  entries.reserve(log_.size());
  for (const auto& [id, e] : log_) entries.push_back(e.get());
  std::sort(entries.begin(), entries.end(),
            [](const LogEntry* a, const LogEntry* b) { return a->seq < b->seq; });
  p.delta.reserve(entries.size());
  for (const LogEntry* e : entries) {
    DeltaRow d;
    switch (e->kind) {
      case LogEntry::Kind::Inserted:
        d.op = DeltaRow::Op::Insert;
        d.newValues = e->record->values;
        break;
      case LogEntry::Kind::Modified:
        d.op = DeltaRow::Op::Update;
        d.oldValues = e->original;
        d.newValues = e->record->values;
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

void ClientDataSet::MergeChangeLog() {
  for (auto& [id, e] : log_)
    if (e->record) e->record->log = nullptr;
  log_.clear();
}

void ClientDataSet::CancelUpdates() {
  if (!Active()) return;
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Cancel();
  if (log_.empty()) return;
  std::vector<LogEntry*> entries;
  for (auto& [id, e] : log_) entries.push_back(e.get());
  std::sort(entries.begin(), entries.end(),
            [](const LogEntry* a, const LogEntry* b) { return a->seq < b->seq; });
  bool removeInserted = false;
  for (LogEntry* e : entries) {
    switch (e->kind) {
      case LogEntry::Kind::Modified:
        e->record->values = std::move(e->original);
        e->record->log = nullptr;
        break;
      case LogEntry::Kind::Inserted: removeInserted = true; break;
      case LogEntry::Kind::Deleted: {
        auto rec = std::make_unique<Record>();
        rec->id = nextId_++;
        rec->values = std::move(e->original);
        rows_.push_back(std::move(rec));
        break;
      }
    }
  }
  if (removeInserted)
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                               [](const std::unique_ptr<Record>& r) {
                                 return r->log && r->log->kind == LogEntry::Kind::Inserted;
                               }),
                rows_.end());
  log_.clear();
  if (current_ >= RecordCount()) current_ = RecordCount() - 1;
  if (current_ < 0 && !IsEmpty()) current_ = 0;
  bof_ = eof_ = IsEmpty();
  NotifyData();
}

void ClientDataSet::EmptyDataSet() {
  RequireActive();
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Cancel();
  ResetContent();
  NotifyData();
}

}  // namespace platform::data
