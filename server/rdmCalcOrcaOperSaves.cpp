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
    throw RpcError(rpc_code::kInvalidParams,
                   std::string("O pacote de produtos não tem o campo ") + name + ".");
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
      throw Refusal{kRefused, "Valor fora do intervalo de 0 a 999.999.999: produto " +
                                  productCodeOf(r, L.product) + ", mês " + monthName(m) + "."};
  }
  return out;
}

std::string conflictMessage(const std::string& product, bool exists) {
  return "Produto " + product + (exists ? " foi alterado" : " foi excluído") + " por outro usuário. Recarregue os dados.";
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

}  // namespace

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
  const std::int64_t n = db_.execute(
      sql::insertZeroRows(), {key.year, key.version, key.branch, base, key.expense, key.year, key.version, key.branch});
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

Variant rdmCalcOrcaOper::setChanges(const Packet& delta) {
  if (delta.delta.empty()) return accepted(Variant());
  const ProductLayout L(delta);

  // Validate the whole set before touching the database.
  for (const auto& d : delta.delta) {
    if (d.op != DeltaRow::Op::Insert) checkKeyText(d.oldValues, L);
    if (d.op != DeltaRow::Op::Delete) checkKeyText(d.newValues, L);
  }
  struct Change {
    ItemKey key;
    std::string product;
    const DeltaRow* row;
    Months oldMonths, newMonths;
    std::int64_t number = 0;
    bool remembered = false;  // this connection holds the item
  };
  std::vector<Change> changes;
  changes.reserve(delta.delta.size());
  for (const auto& d : delta.delta) {
    if (d.op == DeltaRow::Op::Insert)
      throw Refusal{kRefused, "Inclusão de produtos não permitida: os produtos vêm do cadastro da despesa."};
    const Row& o = d.oldValues;
    Change c{ItemKey{o[L.year].toString(), wholeNumber(o[L.version], "CDVERSORCAOP"), o[L.branch].toString(),
                     o[L.expense].toString()},
             o[L.product].toString(), &d, {}, {}};
    if (d.op == DeltaRow::Op::Update) {
      for (std::size_t f = 0; f < delta.fields.size(); ++f) {
        const bool month = std::find(std::begin(L.months), std::end(L.months), static_cast<int>(f)) !=
                           std::end(L.months);
        if (!month && !(d.newValues[f] == o[f]))
          throw Refusal{kRefused, "Somente os valores mensais podem ser alterados (produto " + c.product + ")."};
      }
      c.newMonths = checkRange(d.newValues, L);
    }
    c.oldMonths = readMonths(o, L);
    if (L.number >= 0) c.number = wholeNumber(o[L.number], "NRPRODITEMORCAOP");
    changes.push_back(std::move(c));
  }
  // A fixed order keeps two writers of the same rows from deadlocking.
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return std::tie(a.key.year, a.key.version, a.key.branch, a.key.expense, a.product) <
           std::tie(b.key.year, b.key.version, b.key.branch, b.key.expense, b.product);
  });
  for (auto& c : changes) c.remembered = session_.rows(c.key) != nullptr;

  const std::vector<int> present = L.presentMonths();
  const sql::ChangeStatements statements = sql::changeStatements(present, L.number >= 0);

  // Rows of items this connection holds, as they are stored after the write
  // (nullopt: deleted); taken into the session once the write is committed.
  std::vector<std::pair<const Change*, std::optional<SessionState::Fingerprint>>> written;
  // Each item is held against whole-item writers while its rows change,
  // and against the other savers only from its totals to the commit: the
  // check of each row (it still holds the values read) is part of the
  // statement that writes it.
  const std::uint64_t digest = save_ && !save_->id.empty() ? saveDigest(delta, false) : 0;
  Variant result = inTransaction(db_, [&] {
    written.clear();
    if (auto first = claimSave(digest)) return *first;
    const Change* checked = nullptr;  // the first change of the item being written
    // The last item's totals carry the commit with them.
    auto closeItem = [&](bool last) {
      if (!checked) return;
      Item item;
      if (!holdItemForTotals(checked->key, item, last))
        throw Refusal{kConflict, conflictMessage(checked->product, false)};
      requireOpen(item);
    };
    for (const auto& c : changes) {
      if (!checked || !(checked->key == c.key)) {
        closeItem(false);
        Item item;
        if (!findWritableItem(c.key, item, Lock::Rows)) throw Refusal{kConflict, conflictMessage(c.product, false)};
        checked = &c;
      }
      const SqlParams rowKey = {c.key.year, c.key.version, c.key.branch, c.key.expense, c.product};
      SqlParams params;
      params.reserve(32);
      if (c.row->op == DeltaRow::Op::Update && !present.empty())
        for (int m : present) params.emplace_back(c.newMonths.v[m]);
      params.insert(params.end(), rowKey.begin(), rowKey.end());
      for (int m : present) params.emplace_back(c.oldMonths.v[m]);
      if (L.number >= 0) params.emplace_back(c.number);
      // The row's months as the update left them or as the delete found them.
      std::optional<ResultSet> changed;
      std::int64_t n = 0;
      if (c.row->op == DeltaRow::Op::Delete) {
        changed = db_.query(statements.remove, params);
      } else if (present.empty()) {
        // Nothing to store; the row must still be as it was read.
        n = static_cast<std::int64_t>(db_.query(statements.check, params).rows.size());
      } else {
        changed = db_.query(statements.update, params);
      }
      if (changed) n = static_cast<std::int64_t>(changed->rows.size());
      if (n != 1) {
        const bool exists = !db_.query(sql::rowExists(), rowKey).empty();
        throw Refusal{kConflict, conflictMessage(c.product, exists)};
      }
      if (!changed) continue;
      double stored[12];
      for (int m = 0; m < 12; ++m) stored[m] = changed->rows[0][m].toFloat();
      audit::Months before;
      for (int m = 0; m < 12; ++m) before[m] = stored[m];
      std::optional<audit::Months> after;
      if (c.row->op != DeltaRow::Op::Delete) {
        // The update matched the old values of the months it set.
        after = before;
        for (int m : present) before[m] = c.oldMonths.v[m];
      }
      audit::writeRow(db_, operator_, "SetProdDesp", c.key, c.product, before, after);
      if (!c.remembered) continue;
      if (c.row->op == DeltaRow::Op::Delete) written.emplace_back(&c, std::nullopt);
      else written.emplace_back(&c, SessionState::fingerprint(stored));
    }
    closeItem(true);
    return accepted(Variant());
  });
  for (const auto& [c, f] : written) {
    if (f) session_.rememberRow(c->key, c->product, *f);
    else session_.forgetRow(c->key, c->product);
  }
  return result;
}

// The complete list of one item ("Gravar"). A row whose stored values differ
// from the sent ones is written only when it is still as its sender loaded
// it (its change set says so, or else this connection's memory of what it
// loaded or saved), else the whole save is a conflict: the sender would put
// back values over a change it never saw. Without either, the rows are
// written as sent.
Variant rdmCalcOrcaOper::setComplete(const Packet& products) {
  if (products.rows.empty()) return accepted(Variant());
  const ProductLayout L(products);
  for (const auto& r : products.rows) checkKeyText(r, L);
  const Row& first = products.rows.front();
  const ItemKey key{first[L.year].toString(), wholeNumber(first[L.version], "CDVERSORCAOP"),
                    first[L.branch].toString(), first[L.expense].toString()};
  std::vector<Months> sent;
  sent.reserve(products.rows.size());
  for (const auto& r : products.rows) {
    if (r[L.year].toString() != key.year || wholeNumber(r[L.version], "CDVERSORCAOP") != key.version ||
        r[L.branch].toString() != key.branch || r[L.expense].toString() != key.expense)
      throw Refusal{kRefused, "Os produtos enviados pertencem a mais de um item de orçamento."};
    sent.push_back(checkRange(r, L));
  }
  const std::vector<int> present = L.presentMonths();
  // The sender's own account of what it loaded, when it gives one; else
  // what this connection remembers. Not changed before the write is
  // committed: the pointer stays valid.
  const bool senderKnows = save_ && save_->loaded;
  const auto loaded = senderKnows ? loadedRows(*save_->loaded) : std::unordered_map<std::string, Months>{};
  const SessionState::Rows* remembered = session_.rows(key);
  const std::uint64_t digest = save_ && !save_->id.empty() ? saveDigest(products, true) : 0;

  SessionState::Rows seen;
  Variant result = inTransaction(db_, [&] {
    seen.clear();
    if (auto first = claimSave(digest)) return *first;
    Item item;
    if (!findWritableItem(key, item, Lock::Yes))
      throw Refusal{kRefused, "Item de orçamento não encontrado: ano " + key.year + ", versão " +
                                  std::to_string(key.version) + ", filial " + key.branch + ", despesa " +
                                  key.expense + "."};
    if (!present.empty()) {
      const std::string update = sql::updateMonths(present);
      const auto stored = storedRows(db_, key);
      bool wrote = false;
      for (std::size_t i = 0; i < products.rows.size(); ++i) {
        const std::string product = products.rows[i][L.product].toString();
        auto it = stored.find(product);
        if (it == stored.end()) throw Refusal{kConflict, conflictMessage(product, false)};
        const bool same = std::all_of(present.begin(), present.end(),
                                      [&](int m) { return it->second.v[m] == sent[i].v[m]; });
        if (same) continue;
        if (senderKnows) {
          // Rows the sender did not change it loaded as it sends them.
          const auto base = loaded.find(product);
          const Months& known = base != loaded.end() ? base->second : sent[i];
          if (!std::all_of(present.begin(), present.end(), [&](int m) { return it->second.v[m] == known.v[m]; }))
            throw Refusal{kConflict, conflictMessage(product, true)};
        } else if (remembered) {
          const SessionState::Fingerprint* known = remembered->find(product);
          if (!known || *known != SessionState::fingerprint(it->second.v))
            throw Refusal{kConflict, conflictMessage(product, true)};
        }
        SqlParams params;
        for (int m : present) params.emplace_back(sent[i].v[m]);
        params.insert(params.end(), {key.year, key.version, key.branch, key.expense, product});
        if (db_.execute(update, params) != 1) throw Refusal{kConflict, conflictMessage(product, false)};
        audit::Months before, after;
        for (int m = 0; m < 12; ++m) before[m] = it->second.v[m];
        after = before;
        for (int m : present) after[m] = sent[i].v[m];
        audit::writeRow(db_, operator_, "SetProdDesp", key, product, before, after);
        wrote = true;
      }
      if (remembered) {
        const auto now = wrote ? storedRows(db_, key) : stored;
        for (const auto& r : products.rows) {
          const std::string product = r[L.product].toString();
          seen.set(product, SessionState::fingerprint(now.at(product).v));
        }
      }
    }
    refreshTotals(key);
    return accepted(Variant());
  });
  for (const auto& e : seen) session_.rememberRow(key, e.product, e.fingerprint);
  return result;
}

}  // namespace server
