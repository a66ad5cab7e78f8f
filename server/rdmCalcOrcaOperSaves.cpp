// rdmCalcOrcaOper: the saves of product rows (SetProdDesp), a change set
// ("N") or the complete list of one item ("S"), each checked against the
// stored rows so that no one's change is lost.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/data/JsonText.h"
#include "platform/data/Packet.h"
#include "server/Audit.h"
#include "server/CodeText.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/RpcError.h"
#include "server/SaveIds.h"
#include "server/Schema.h"
#include "server/Transaction.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using platform::data::DeltaRow;
using platform::data::Packet;
using platform::data::Row;
using Variant = platform::data::Variant;
using code_text::hasControl;
using schema::kMonths;

namespace {

std::string productCodeOf(const Row& r, int index) { return index >= 0 ? r[index].toString() : "?"; }

std::string monthName(int m) { return kMonths[m]; }

// The value of month `m` in a packet cell as a number; Null reads as 0.
// A cell that is no number is invalid params.
double monthValue(const Row& r, int cell, int m, int productIndex) {
  const Variant& v = r[cell];
  if (v.isNull()) return 0.0;
  try {
    return v.toFloat();
  } catch (const platform::data::VariantError&) {
    throw RpcError(rpc_code::kInvalidParams, "Valor do mês " + monthName(m) + " inválido no pacote (produto " +
                                                 productCodeOf(r, productIndex) + ").");
  }
}

// The value of a field that a row must carry; refusal when the packet lacks it.
int requireField(const Packet& p, const char* name) {
  int i = p.fieldIndex(name);
  if (i < 0)
    throw RpcError(rpc_code::kInvalidParams, std::string("O pacote de produtos não tem o campo ") + name + ".");
  return i;
}

// Whole number from a packet cell (a version held in a float field).
std::int64_t wholeNumber(const Variant& v, const char* what) {
  double d = 0;
  try {
    d = v.toFloat();
  } catch (const platform::data::VariantError&) {
    throw RpcError(rpc_code::kInvalidParams, std::string(what) + " inválido no pacote.");
  }
  if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 1e9)
    throw RpcError(rpc_code::kInvalidParams, std::string(what) + " inválido no pacote.");
  return static_cast<std::int64_t>(d);
}


// Where the key and the monthly values sit in a product packet.
struct ProductLayout {
  int year, version, branch, expense, product, number;
  int months[12];

  explicit ProductLayout(const Packet& p) {
    year = requireField(p, "NRANOORCAOP");
    version = requireField(p, "CDVERSORCAOP");
    branch = requireField(p, "CDFILIAL");
    expense = requireField(p, "CDDESPPREV");
    product = requireField(p, "CDPRODUTO");
    number = p.fieldIndex("NRPRODITEMORCAOP");
    for (int m = 0; m < 12; ++m) months[m] = p.fieldIndex(std::string("VRORCAMENTO") + kMonths[m]);
  }

  // The months the packet holds, in calendar order.
  std::vector<int> presentMonths() const {
    std::vector<int> out;
    for (int m = 0; m < 12; ++m)
      if (months[m] >= 0) out.push_back(m);
    return out;
  }
};

// The key fields of a row hold no control characters.
void checkKeyText(const Row& r, const ProductLayout& L) {
  const std::pair<int, const char*> keys[] = {{L.year, "NRANOORCAOP"},
                                              {L.version, "CDVERSORCAOP"},
                                              {L.branch, "CDFILIAL"},
                                              {L.expense, "CDDESPPREV"},
                                              {L.product, "CDPRODUTO"}};
  for (const auto& [index, name] : keys) {
    const Variant& v = r[index];
    if (v.type() == Variant::Type::String && hasControl(v.toString()))
      throw RpcError(rpc_code::kInvalidParams,
                     std::string("Campo ") + name + " do pacote de produtos contém caracteres de controle.");
  }
}

// The month values of a row (0 for the months the packet lacks); refusal
// for one out of range.
struct Months {
  double v[12] = {};
};

Months readMonths(const Row& r, const ProductLayout& L) {
  Months out;
  for (int m = 0; m < 12; ++m)
    if (L.months[m] >= 0) out.v[m] = monthValue(r, L.months[m], m, L.product);
  return out;
}

Months checkRange(const Row& r, const ProductLayout& L) {
  Months out = readMonths(r, L);
  for (int m = 0; m < 12; ++m) {
    if (L.months[m] < 0) continue;
    const double v = out.v[m];
    if (!(v >= 0 && v <= rdmCalcOrcaOper::kMaxValue))
      throw Refusal{kRefused, "Valor fora do intervalo de 0 a 999.999.999: produto " + productCodeOf(r, L.product) +
                                  ", mês " + monthName(m) + "."};
  }
  return out;
}

std::string conflictMessage(const std::string& product, bool exists) {
  return "Produto " + product + (exists ? " foi alterado" : " foi excluído") +
         " por outro usuário. Recarregue os dados.";
}

// The stored rows of one item: product -> its twelve month values.
std::unordered_map<std::string, Months> storedRows(Database& db, const BudgetItemKey& key) {
  auto rs = db.query(sql::storedRows(), {key.year, key.version, key.branch, key.expense});
  std::unordered_map<std::string, Months> out;
  out.reserve(rs.rows.size());
  for (const auto& r : rs.rows) {
    Months m;
    for (int i = 0; i < 12; ++i) m.v[i] = r[1 + i].toFloat();
    out.emplace(r[0].toString(), m);
  }
  return out;
}

// The rows a sender's change set says it loaded: product -> the months as
// loaded or last saved, for every row it changed since.
std::unordered_map<std::string, Months> loadedRows(const Packet& changes) {
  const int product = changes.fieldIndex("CDPRODUTO");
  if (product < 0) throw RpcError(rpc_code::kInvalidParams, "O pacote \"loaded\" não tem o campo CDPRODUTO.");
  int months[12];
  for (int m = 0; m < 12; ++m) months[m] = changes.fieldIndex(std::string("VRORCAMENTO") + kMonths[m]);
  std::unordered_map<std::string, Months> out;
  for (const auto& d : changes.delta) {
    if (d.op == DeltaRow::Op::Insert) continue;
    Months v;
    for (int m = 0; m < 12; ++m)
      if (months[m] >= 0) v.v[m] = monthValue(d.oldValues, months[m], m, product);
    out[d.oldValues[product].toString()] = v;
  }
  return out;
}

// One row of a change set as the save writes it.
struct Change {
  BudgetItemKey key;
  std::string product;
  const DeltaRow* row;
  Months oldMonths, newMonths;
  std::int64_t number = 0;
  bool remembered = false;  // this connection holds the item
};

Change readChange(const DeltaRow& d, const Packet& delta, const ProductLayout& L) {
  if (d.op == DeltaRow::Op::Insert)
    throw Refusal{kRefused, "Inclusão de produtos não permitida: os produtos vêm do cadastro da despesa."};
  const Row& o = d.oldValues;
  Change c{BudgetItemKey{o[L.year].toString(), wholeNumber(o[L.version], "CDVERSORCAOP"), o[L.branch].toString(),
                         o[L.expense].toString()},
           o[L.product].toString(),
           &d,
           {},
           {}};
  if (d.op == DeltaRow::Op::Update) {
    for (std::size_t f = 0; f < delta.fields.size(); ++f) {
      const bool month =
          std::find(std::begin(L.months), std::end(L.months), static_cast<int>(f)) != std::end(L.months);
      if (!month && !(d.newValues[f] == o[f]))
        throw Refusal{kRefused, "Somente os valores mensais podem ser alterados (produto " + c.product + ")."};
    }
    c.newMonths = checkRange(d.newValues, L);
  }
  c.oldMonths = readMonths(o, L);
  if (L.number >= 0) c.number = wholeNumber(o[L.number], "NRPRODITEMORCAOP");
  return c;
}

// The rows of a change set, every one checked before anything is written,
// in a fixed order: it keeps two writers of the same rows from deadlocking.
std::vector<Change> readChanges(const Packet& delta, const ProductLayout& L) {
  // Validate the whole set before touching the database.
  for (const auto& d : delta.delta) {
    if (d.op != DeltaRow::Op::Insert) checkKeyText(d.oldValues, L);
    if (d.op != DeltaRow::Op::Delete) checkKeyText(d.newValues, L);
  }
  std::vector<Change> changes;
  changes.reserve(delta.delta.size());
  for (const auto& d : delta.delta) changes.push_back(readChange(d, delta, L));
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return std::tie(a.key.year, a.key.version, a.key.branch, a.key.expense, a.product) <
           std::tie(b.key.year, b.key.version, b.key.branch, b.key.expense, b.product);
  });
  return changes;
}

// The parameters of a change's statement: the new months (an update), the
// row's key, the months as read, its number.
SqlParams changeParams(const Change& c, const std::vector<int>& present, bool numbered) {
  SqlParams params;
  params.reserve(32);
  if (c.row->op == DeltaRow::Op::Update && !present.empty())
    for (int m : present) params.emplace_back(c.newMonths.v[m]);
  params.insert(params.end(), {c.key.year, c.key.version, c.key.branch, c.key.expense, c.product});
  for (int m : present) params.emplace_back(c.oldMonths.v[m]);
  if (numbered) params.emplace_back(c.number);
  return params;
}

}  // namespace

// The write of a change set, inside its transaction. Each item is held
// against whole-item writers while its rows change, and against the other
// savers only from its totals to the commit: the check of each row (it
// still holds the values read) is part of the statement that writes it.
struct rdmCalcOrcaOper::ChangeWriter {
  rdmCalcOrcaOper& module;
  const std::vector<Change>& changes;
  const std::vector<int>& present;
  const sql::ChangeStatements& statements;
  const bool numbered;
  // Rows of items this connection holds, as they are stored after the write
  // (nullopt: deleted); taken into the session once the write is committed.
  std::vector<std::pair<const Change*, std::optional<SessionState::Fingerprint>>> written;
  const Change* checked = nullptr;  // the first change of the item being written
  Item item;                        // that item, as read when entered
  Cents moved{};                    // what the item's rows changed by so far

  Variant run(std::uint64_t digest) {
    written.clear();
    checked = nullptr;
    moved = {};
    module.requireActiveOperator();
    if (auto first = module.claimSave(digest)) return *first;
    for (const auto& c : changes) {
      if (!checked || !(checked->key == c.key)) enterItem(c);
      if (auto changed = writeRow(c)) {
        count(c, *changed);
        audit(c, *changed);
      }
    }
    closeItem(true);
    return accepted(Variant());
  }

  // The item of `c` is held for its rows once the one before is closed.
  void enterItem(const Change& c) {
    closeItem(false);
    if (!module.findWritableItem(c.key, item, Lock::Rows))
      throw Refusal{kConflict, conflictMessage(c.product, false)};
    checked = &c;
    moved = {};
  }

  // The item's totals; the last item's carry the commit with them.
  void closeItem(bool last) {
    if (!checked) return;
    const Item read = item;
    if (!module.holdItemForTotals(checked->key, item, moved, last, &read))
      throw Refusal{kConflict, conflictMessage(checked->product, false)};
    module.requireOpen(item);
  }

  // The row's months as the update left them or as the delete found them;
  // nullopt when there was nothing to store. A conflict when the row is no
  // longer as it was read.
  std::optional<ResultSet> writeRow(const Change& c) {
    Database& db = module.db_;
    const SqlParams params = changeParams(c, present, numbered);
    std::optional<ResultSet> changed;
    std::int64_t n = 0;
    if (c.row->op == DeltaRow::Op::Delete) {
      changed = db.query(statements.remove, params);
    } else if (present.empty()) {
      // Nothing to store; the row must still be as it was read.
      n = static_cast<std::int64_t>(db.query(statements.check, params).rows.size());
    } else {
      changed = db.query(statements.update, params);
    }
    if (changed) n = static_cast<std::int64_t>(changed->rows.size());
    if (n != 1) {
      const bool exists =
          !db.query(sql::rowExists(), {c.key.year, c.key.version, c.key.branch, c.key.expense, c.product}).empty();
      throw Refusal{kConflict, conflictMessage(c.product, exists)};
    }
    return changed;
  }

  // What the row written changes its item's totals by: the months it set
  // from the values they held (the update matched them), or all of a
  // deleted row's.
  void count(const Change& c, const ResultSet& changed) {
    const Dialect d = module.db_.dialect();
    const Row& stored = changed.rows[0];
    if (c.row->op == DeltaRow::Op::Delete) {
      for (int m = 0; m < 12; ++m) moved[m] -= sql::centsAsSummed(stored[m].toFloat(), d);
      return;
    }
    for (int m : present)
      moved[m] += sql::centsAsSummed(stored[m].toFloat(), d) - sql::centsAsSummed(c.oldMonths.v[m], d);
  }

  // The audit record of a row written, and what the session will hold of it.
  void audit(const Change& c, const ResultSet& changed) {
    double stored[12];
    for (int m = 0; m < 12; ++m) stored[m] = changed.rows[0][m].toFloat();
    audit::Months before;
    for (int m = 0; m < 12; ++m) before[m] = stored[m];
    std::optional<audit::Months> after;
    if (c.row->op != DeltaRow::Op::Delete) {
      // The update matched the old values of the months it set.
      after = before;
      for (int m : present) before[m] = c.oldMonths.v[m];
    }
    audit::writeRow(module.db_, module.operator_, "SetProdDesp", c.key, c.product, before, after);
    if (!c.remembered) return;
    if (c.row->op == DeltaRow::Op::Delete) written.emplace_back(&c, std::nullopt);
    else written.emplace_back(&c, SessionState::fingerprint(stored));
  }
};

// The operator's check runs inside each save's transaction (the method
// table's checksOperator), so that a save opens no read transaction of its
// own before it writes; a save that writes nothing checks it here.
Variant rdmCalcOrcaOper::setChanges(const Packet& delta) {
  if (delta.delta.empty()) {
    requireActiveOperator();
    return accepted(Variant());
  }
  const ProductLayout L(delta);
  std::vector<Change> changes = readChanges(delta, L);
  for (auto& c : changes) c.remembered = session_.rows(c.key) != nullptr;
  const std::vector<int> present = L.presentMonths();
  const sql::ChangeStatements statements = sql::changeStatements(present, L.number >= 0);
  const std::uint64_t digest = save_ && !save_->id.empty() ? saveDigest(delta, false) : 0;
  ChangeWriter writer{*this, changes, present, statements, L.number >= 0, {}, nullptr, {}, {}};
  Variant result = inTransaction(db_, [&] { return writer.run(digest); });
  for (const auto& [c, f] : writer.written) {
    if (f) session_.rememberRow(c->key, c->product, *f);
    else session_.forgetRow(c->key, c->product);
  }
  return result;
}


std::uint64_t rdmCalcOrcaOper::saveDigest(const Packet& products, bool complete) const {
  std::string text = complete ? "S" : "N";
  platform::data::json_text::appendPacket(text, products);
  if (complete && save_ && save_->loaded) platform::data::json_text::appendPacket(text, *save_->loaded);
  return save_ids::digest(text);
}

std::optional<Variant> rdmCalcOrcaOper::claimSave(std::uint64_t digest) {
  if (!save_ || save_->id.empty()) return std::nullopt;
  if (auto first = save_ids::claim(db_, operator_, save_->id, digest, accepted(Variant()))) return first;
  save_ids::pruneNowAndThen(db_);
  return std::nullopt;
}

// One zero row for every product linked to the expense type that the item
// does not hold yet, numbered after the item's highest product number.
void rdmCalcOrcaOper::createZeroRows(const ItemKey& key, const std::string& operation) {
  auto rs = db_.query(sql::maxProductNumber(), {key.year, key.version, key.branch, key.expense});
  const std::int64_t base = rs.rows[0][0].toInt();
  const std::int64_t n = db_.execute(sql::insertZeroRows(), {key.year, key.version, key.branch, base, key.expense,
                                                             key.year, key.version, key.branch});
  if (n > 0)
    audit::write(db_, audit::Record{operator_, "GetProdDesp", key, "", std::nullopt, std::nullopt,
                                    operation + ": " + std::to_string(n) + " linhas zeradas incluídas"});
}

void rdmCalcOrcaOper::deleteRows(const ItemKey& key, const std::string& operation) {
  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  for (const auto& [product, months] : storedRows(db_, key)) {
    audit::Months before;
    for (int m = 0; m < 12; ++m) before[m] = months.v[m];
    audit::write(db_, audit::Record{operator_, "GetProdDesp", key, product, before, std::nullopt, operation});
  }
  db_.execute(sql::deleteRows(), k);
}

Variant rdmCalcOrcaOper::SetProdDesp(const SetProdDespArgs& args) {
  return args.complete ? setComplete(*args.products) : setChanges(*args.products);
}

namespace {

// The months of every row of a complete list, which must all belong to
// the item `key`.
std::vector<Months> sentMonths(const Packet& products, const ProductLayout& L, const BudgetItemKey& key) {
  std::vector<Months> sent;
  sent.reserve(products.rows.size());
  for (const auto& r : products.rows) {
    if (r[L.year].toString() != key.year || wholeNumber(r[L.version], "CDVERSORCAOP") != key.version ||
        r[L.branch].toString() != key.branch || r[L.expense].toString() != key.expense)
      throw Refusal{kRefused, "Os produtos enviados pertencem a mais de um item de orçamento."};
    sent.push_back(checkRange(r, L));
  }
  return sent;
}

}  // namespace

// The write of a complete list, inside its transaction.
struct rdmCalcOrcaOper::CompleteWriter {
  rdmCalcOrcaOper& module;
  const Packet& products;
  const ProductLayout& L;
  const ItemKey& key;
  const std::vector<Months>& sent;
  const std::vector<int> present;
  // What the sender says it loaded (null when it says nothing), else what
  // this connection remembers (null when it holds nothing of the item).
  const std::unordered_map<std::string, Months>* loaded;
  const SessionState::Rows* remembered;
  // The rows as stored after the write, for the session once committed.
  SessionState::Rows seen;
  Cents moved{};  // what the rows written changed the totals by

  Variant run(std::uint64_t digest) {
    seen.clear();
    moved = {};
    module.requireActiveOperator();
    if (auto first = module.claimSave(digest)) return *first;
    Item item;
    if (!module.findWritableItem(key, item, Lock::Yes))
      throw Refusal{kRefused, "Item de orçamento não encontrado: ano " + key.year + ", versão " +
                                  std::to_string(key.version) + ", filial " + key.branch + ", despesa " +
                                  key.expense + "."};
    if (!present.empty()) writeRows();
    module.addToTotals(key, moved);
    return accepted(Variant());
  }

  void writeRows() {
    const std::string update = sql::updateMonths(present);
    const auto stored = storedRows(module.db_, key);
    bool wrote = false;
    for (std::size_t i = 0; i < products.rows.size(); ++i) {
      const std::string product = products.rows[i][L.product].toString();
      auto it = stored.find(product);
      if (it == stored.end()) throw Refusal{kConflict, conflictMessage(product, false)};
      const bool same =
          std::all_of(present.begin(), present.end(), [&](int m) { return it->second.v[m] == sent[i].v[m]; });
      if (same) continue;
      requireAsLoaded(product, it->second, sent[i]);
      writeRow(update, product, it->second, sent[i]);
      wrote = true;
    }
    if (remembered) {
      const auto now = wrote ? storedRows(module.db_, key) : stored;
      for (const auto& r : products.rows) {
        const std::string product = r[L.product].toString();
        seen.set(product, SessionState::fingerprint(now.at(product).v));
      }
    }
  }

  // A row whose stored values differ from the sent ones is written only
  // when it is still as its sender loaded it.
  void requireAsLoaded(const std::string& product, const Months& stored, const Months& sentRow) const {
    if (loaded) {
      // Rows the sender did not change it loaded as it sends them.
      const auto base = loaded->find(product);
      const Months& known = base != loaded->end() ? base->second : sentRow;
      if (!std::all_of(present.begin(), present.end(), [&](int m) { return stored.v[m] == known.v[m]; }))
        throw Refusal{kConflict, conflictMessage(product, true)};
    } else if (remembered) {
      const SessionState::Fingerprint* known = remembered->find(product);
      if (!known || *known != SessionState::fingerprint(stored.v))
        throw Refusal{kConflict, conflictMessage(product, true)};
    }
  }

  void writeRow(const std::string& update, const std::string& product, const Months& stored, const Months& sentRow) {
    SqlParams params;
    for (int m : present) params.emplace_back(sentRow.v[m]);
    params.insert(params.end(), {key.year, key.version, key.branch, key.expense, product});
    if (module.db_.execute(update, params) != 1) throw Refusal{kConflict, conflictMessage(product, false)};
    audit::Months before, after;
    for (int m = 0; m < 12; ++m) before[m] = stored.v[m];
    after = before;
    for (int m : present) after[m] = sentRow.v[m];
    const Dialect d = module.db_.dialect();
    for (int m : present) moved[m] += sql::centsAsSummed(sentRow.v[m], d) - sql::centsAsSummed(stored.v[m], d);
    audit::writeRow(module.db_, module.operator_, "SetProdDesp", key, product, before, after);
  }
};

// The complete list of one item ("Gravar"). A row whose stored values differ
// from the sent ones is written only when it is still as its sender loaded
// it (its change set says so, or else this connection's memory of what it
// loaded or saved), else the whole save is a conflict: the sender would put
// back values over a change it never saw. Without either, the rows are
// written as sent.
Variant rdmCalcOrcaOper::setComplete(const Packet& products) {
  if (products.rows.empty()) {
    requireActiveOperator();
    return accepted(Variant());
  }
  const ProductLayout L(products);
  for (const auto& r : products.rows) checkKeyText(r, L);
  const Row& first = products.rows.front();
  const ItemKey key{first[L.year].toString(), wholeNumber(first[L.version], "CDVERSORCAOP"),
                    first[L.branch].toString(), first[L.expense].toString()};
  const std::vector<Months> sent = sentMonths(products, L, key);
  // The sender's own account of what it loaded, when it gives one; else
  // what this connection remembers. Not changed before the write is
  // committed: the pointer stays valid.
  const bool senderKnows = save_ && save_->loaded;
  const auto loaded = senderKnows ? loadedRows(*save_->loaded) : std::unordered_map<std::string, Months>{};
  const std::uint64_t digest = save_ && !save_->id.empty() ? saveDigest(products, true) : 0;
  CompleteWriter writer{
      *this, products, L, key, sent, L.presentMonths(), senderKnows ? &loaded : nullptr, session_.rows(key), {}, {}};
  Variant result = inTransaction(db_, [&] { return writer.run(digest); });
  for (const auto& e : writer.seen) session_.rememberRow(key, e.product, e.fingerprint);
  return result;
}

}  // namespace server
