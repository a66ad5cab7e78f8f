// rdmCalcOrcaOper: the load of one budget item's products (GetProdDesp),
// which may first create or reset the item's rows.

#include <algorithm>
#include <optional>
#include <thread>

#include "platform/data/JsonText.h"
#include "platform/data/Packet.h"
#include "server/LoadParts.h"
#include "server/LoadPlans.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/RowBuilder.h"
#include "server/PipelinedRows.h"
#include "server/Schema.h"
#include "server/Transaction.h"
#include "server/rdmCalcOrcaOper.h"

namespace server {

namespace sql = product_rows_sql;
using platform::data::FieldDef;
using Variant = platform::data::Variant;
using schema::kMonths;
namespace jt = platform::data::json_text;

namespace {

// How many parts, on as many threads, a large load is read in at most (and
// no more than the machine's cores).
constexpr std::int64_t kLoadParts = 8;
// The text of a part is handed over in chunks of at least this: blocks
// that the allocator takes from the system and gives back when freed
// (brv-server's threshold), so that a large load's memory goes with it.
constexpr std::size_t kLoadChunk = std::size_t{1} << 20;
// Ready chunks go out together up to this: each piece handed to the
// connection waits for the one before it.
constexpr std::size_t kCoalesced = std::size_t{4} << 20;

std::string monthField(const char* prefix, int m) { return std::string(prefix) + kMonths[m]; }

const std::vector<FieldDef>& productFields() {
  static const std::vector<FieldDef> fields = [] {
    std::vector<FieldDef> f = {stringField("CDARVPROD", 10),   stringField("CDDESPPREV", 3),
                               floatField("CDVERSORCAOP"),     stringField("NRANOORCAOP", 4),
                               stringField("CDFILIAL", 4),     stringField("NRSEQITEMORCA", 10),
                               floatField("NRPRODITEMORCAOP"), stringField("CDPRODUTO", 10),
                               stringField("NMPRODUTO", 50)};
    for (int m = 0; m < 12; ++m) f.push_back(floatField(monthField("VRORCAMENTO", m).c_str()));
    return f;
  }();
  return fields;
}

const std::vector<FieldDef>& totalFields() {
  static const std::vector<FieldDef> fields = [] {
    std::vector<FieldDef> f;
    for (int m = 0; m < 12; ++m) f.push_back(floatField(monthField("VRTOTAL", m).c_str()));
    return f;
  }();
  return fields;
}

const std::vector<FieldDef>& branchDataFields() {
  static const std::vector<FieldDef> fields = []() -> std::vector<FieldDef> {
    return {stringField("CDFILIAL", 4), stringField("NMFILIAL", 30),       stringField("NRANOORCAOP", 4),
            floatField("CDVERSORCAOP"), stringField("IDITEMORCAMENTO", 1), stringField("CDDESPPREV", 3)};
  }();
  return fields;
}

// The cells every product row shares, between its tree code and its
// number: ",CDDESPPREV,CDVERSORCAOP,NRANOORCAOP,CDFILIAL,NRSEQITEMORCA,",
// written once for the rows of a load.
std::string sharedCells(const BudgetItemKey& key, std::int64_t sequence) {
  const platform::data::Row cells = {Variant(key.expense), Variant(static_cast<double>(key.version)),
                                     Variant(key.year), Variant(key.branch), Variant(std::to_string(sequence))};
  std::string shared = ",";
  for (const Variant& cell : cells) {
    jt::appendVariant(shared, cell);
    shared.push_back(',');
  }
  return shared;
}

void textCell(std::string& to, const RowView& r, int c) {
  if (r.isNull(c)) to.append("null");
  else jt::appendString(to, r.text(c));
}

// One row's text, "[" to "]"; its months into `months`. The query's
// columns: CDARVPROD, CDPRODUTO, NMPRODUTO, NRPRODITEMORCAOP, the months.
void rowText(std::string& to, const std::string& shared, const RowView& r, double (&months)[12]) {
  to.push_back('[');
  textCell(to, r, 0);
  to.append(shared);
  jt::appendFloat(to, r.real(3));
  to.push_back(',');
  textCell(to, r, 1);
  to.push_back(',');
  textCell(to, r, 2);
  for (int m = 0; m < 12; ++m) {
    months[m] = r.real(4 + m);
    to.push_back(',');
    jt::appendFloat(to, months[m]);
  }
  to.push_back(']');
}

std::string productOf(const RowView& r) { return r.isNull(1) ? std::string() : std::string(r.text(1)); }

std::string itemNotFound(const BudgetItemKey& key) {
  return "Item de orçamento não encontrado: ano " + key.year + ", versão " + std::to_string(key.version) +
         ", filial " + key.branch + ", despesa " + key.expense + ".";
}

}  // namespace

Variant rdmCalcOrcaOper::GetProdDesp(const GetProdDespArgs& args) {
  std::string text;
  writeProdDesp(args, text);
  return platform::data::variantFromText(text);
}

// A load's reply while it is written: the product rows, the totals they add
// up to, and what the connection will hold of the item.
struct rdmCalcOrcaOper::ProductsReply {
  ProductsReply(rdmCalcOrcaOper& m, std::string& o) : module(m), out(o) {}
  rdmCalcOrcaOper& module;
  std::string& out;
  std::string shared;  // the cells every row shares (sharedCells)
  LoadParts::Totals totals;
  SessionState::Rows seen;
  // While a load is read in parts: `seen` filled on a thread of its own.
  std::optional<RememberedRows> remembering;
  bool first = true;

  void open();
  void close(const platform::data::Row* branchRow);
  void writeRow(const RowView& r);
  void writeChunk(LoadParts::Chunk& chunk, bool nextReady);
};

// The reply is written as the rows are read: [0, "", [products, totals,
// branch data]], each a packet.
void rdmCalcOrcaOper::writeProdDesp(const GetProdDespArgs& args, std::string& out) {
  const ItemKey& key = args.key;
  ProductsReply reply(*this, out);
  // The first standalone load has no branch yet: nothing to show.
  if (key.branch.empty() || key.expense.empty()) {
    reply.open();
    return reply.close(nullptr);
  }
  requireBranchAccess(key.branch);
  Item item;
  if (!prepareLoad(key, args.operation, item)) {
    session_.forgetItem(key);
    reply.open();
    return reply.close(nullptr);
  }
  reply.shared = sharedCells(key, item.sequence);
  // Products in tree order; the totals add up as the rows are read.
  reply.open();
  readProducts(key, reply);
  session_.rememberItem(key, std::move(reply.seen));
  auto branchName = db_.query("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?", {key.branch});
  RowBuilder branch(branchDataFields());
  branch.set("CDFILIAL", key.branch)
      .set("NMFILIAL", branchName.empty() ? std::string() : branchName.rows[0][0].toString())
      .set("NRANOORCAOP", key.year)
      .set("CDVERSORCAOP", static_cast<double>(key.version))
      .set("IDITEMORCAMENTO", item.status)
      .set("CDDESPPREV", key.expense);
  const platform::data::Row branchRow = branch.take();
  reply.close(&branchRow);
}

void rdmCalcOrcaOper::ProductsReply::open() {
  out.append("[0,\"\",[{\"packet\":");
  jt::appendPacketHead(out, productFields());
}

// After the product rows: the totals, then the branch data's row if any.
void rdmCalcOrcaOper::ProductsReply::close(const platform::data::Row* branchRow) {
  out.append("]}},{\"packet\":");
  jt::appendPacketHead(out, totalFields());
  jt::appendVariant(out, Variant(platform::data::Row(totals.sums, totals.sums + 12)));
  out.append("]}},{\"packet\":");
  jt::appendPacketHead(out, branchDataFields());
  if (branchRow) jt::appendVariant(out, Variant(*branchRow));
  out.append("]}}]]");
}

void rdmCalcOrcaOper::ProductsReply::writeRow(const RowView& r) {
  if (!first) out.push_back(',');
  first = false;
  double months[12];
  rowText(out, shared, r, months);
  totals.addRow(months);
  module.offerPiece(out);
  if (remembering) remembering->add(r.isNull(1) ? std::string_view() : r.text(1), SessionState::fingerprint(months));
  else seen.set(productOf(r), SessionState::fingerprint(months));
}

// A chunk of a part read apart: its text goes out as it is, its totals
// added as if its rows had been read here. When the next chunk is ready
// too, the two go out as one piece (up to kCoalesced).
void rdmCalcOrcaOper::ProductsReply::writeChunk(LoadParts::Chunk& chunk, bool nextReady) {
  totals.addChunk(chunk);  // before its text goes (it may read the months from it)
  remembering->add(std::move(chunk.products), std::move(chunk.fingerprints));
  if (first) chunk.text.erase(0, 1);  // the reply's first row has no ',' before it
  first = false;
  if (!module.sink_) {
    out.append(chunk.text);
    return;
  }
  if (out.empty()) out.swap(chunk.text);
  else out.append(chunk.text);
  if (nextReady && out.size() < kCoalesced) return;
  module.sink_(out);
  module.piecesSent_ = true;
}

// Readies the item for the load: ATUALIZA and REDEFINE refresh (or reset)
// its rows, GET_CREATE creates those of an item that has none. False when
// the item is absent (refused for ATUALIZA and REDEFINE).
bool rdmCalcOrcaOper::prepareLoad(const ItemKey& key, const std::string& operation, Item& item) {
  const bool found = findItem(key, item, Lock::No);
  const bool refreshes = operation == "ATUALIZA" || operation == "REDEFINE";
  if (!found && refreshes) throw Refusal{kRefused, itemNotFound(key)};
  if (!found) return false;
  if (refreshes) {
    inTransaction(db_, [&] {
      if (!findItem(key, item, Lock::Yes))
        throw Refusal{kConflict, "O item de orçamento foi excluído por outro usuário."};
      requireWritable(key, item);
      // New rows are all 0: ATUALIZA leaves the totals as they are, REDEFINE
      // leaves nothing but zeros.
      if (operation == "REDEFINE") deleteRows(key, operation);
      createZeroRows(key, operation);
      if (operation == "REDEFINE") zeroTotals(key);
    });
    LoadPlans::process().forget(loadPlanKey(key));  // its rows may have changed
  } else if (operation == "GET_CREATE") {
    // Creates the rows of an item that has none; a closed item or an old
    // version is shown as it is.
    const SqlParams k = {key.year, key.version, key.branch, key.expense};
    auto needsRows = [&] {
      return item.status != "E" && item.status != "A" && latestVersion(key.year) == key.version &&
             db_.query(sql::anyRow(), k).empty();
    };
    if (needsRows()) {
      inTransaction(db_, [&] {
        if (findItem(key, item, Lock::Yes) && needsRows()) {
          createZeroRows(key, operation);
          zeroTotals(key);  // its rows are all new, all 0
        }
      });
      LoadPlans::process().forget(loadPlanKey(key));
    }
  }
  return true;
}

void rdmCalcOrcaOper::readProducts(const ItemKey& key, ProductsReply& reply) {
  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  // SQLite sorts every row of the item before it gives the first, which at
  // 100,000 rows costs about as much as reading them; for an item holding
  // most of the products, walking the products in tree order is cheaper and
  // gives its first row at once. PostgreSQL keeps its own plan (and order),
  // and reads in one statement, so in one snapshot.
  const std::string* load = &sql::loadRows();
  bool large = false, byTreeIndex = false;
  if (db_.dialect() == Dialect::Sqlite) {
    const std::string planKey = loadPlanKey(key);
    auto kept = planKey.empty() ? std::nullopt : LoadPlans::process().find(planKey);
    LoadPlans::Plan plan;
    if (kept) {
      plan = std::move(*kept);
    } else {
      const auto counts = db_.query(sql::loadCounts(), k);
      plan.rows = counts.rows[0][0].toInt();
      plan.products = counts.rows[0][1].toInt();
    }
    reply.seen.reserve(static_cast<std::size_t>(plan.rows));
    large = plan.rows >= sql::kLargeLoad;
    byTreeIndex = large && 2 * plan.rows >= plan.products;
    if (byTreeIndex) load = &sql::loadRowsByTreeIndex();
    const bool inParts = byTreeIndex && readInParts(k, plan, reply);
    if (!planKey.empty()) LoadPlans::process().keep(planKey, std::move(plan));
    if (inParts) return;
  }
  auto writeRow = [&reply](const RowView& r) { reply.writeRow(r); };
  if (large) {
    // Writing the text costs about as much as stepping the statement: a
    // large load does both at once, the rows handed over in batches.
    std::vector<bool> textColumns(16, false);
    textColumns[0] = textColumns[1] = textColumns[2] = true;
    PipelinedRows rows(std::move(textColumns));
    rows.run([&](const EachRow& add) { db_.queryRows(*load, k, add); }, writeRow);
  } else {
    db_.queryRows(*load, k, writeRow);
  }
}

// The key of an item's load plan: the database file and the item (empty,
// no plan kept, for a database without a file).
std::string rdmCalcOrcaOper::loadPlanKey(const ItemKey& key) const {
  const std::string file = db_.fileName();
  if (file.empty()) return file;
  return file + '\n' + key.year + '\n' + std::to_string(key.version) + '\n' + key.branch + '\n' + key.expense;
}

// The lookups of an item's rows in tree order cost more than writing
// them: a large load is read in parts at once, each a range of tree codes
// on a connection and a thread of its own, in one snapshot. The first part
// goes out as it is read; each next one follows in order, chunk by chunk,
// as soon as the ones before it are out, while the later ones are still
// being read (LoadParts). False when the load is not read in parts
// (nothing written then).
bool rdmCalcOrcaOper::readInParts(const SqlParams& k, LoadPlans::Plan& plan, ProductsReply& reply) {
  const std::int64_t parts = std::min<std::int64_t>(kLoadParts, std::thread::hardware_concurrency());
  if (parts < 2) return false;
  std::vector<std::string>& bounds = plan.bounds;
  if (bounds.empty() || bounds.size() >= static_cast<std::size_t>(parts)) {
    bounds.clear();
    for (std::int64_t i = 1; i < parts; ++i) {
      const auto at = db_.query(sql::treeCodeAt(), {plan.products * i / parts});
      if (at.rows.empty()) break;
      bounds.push_back(at.rows[0][0].toString());
    }
  }
  LoadParts rest(bounds.size() + 1, std::max(pieceBytes_, kLoadChunk), heldBudget_, 3 * kCoalesced);
  std::vector<Database::Statement> statements;
  std::vector<EachRow> each;
  const std::string& shared = reply.shared;
  for (std::size_t i = 0; i <= bounds.size(); ++i) {
    const bool from = i > 0, below = i < bounds.size();
    SqlParams params = k;
    if (from) params.emplace_back(bounds[i - 1]);
    if (below) params.emplace_back(bounds[i]);
    statements.push_back({sql::loadRowsByTreeIndexFrom(from, below), std::move(params)});
    if (i == 0) {
      each.emplace_back([&reply](const RowView& r) { reply.writeRow(r); });
      continue;
    }
    each.emplace_back([&rest, i, &shared](const RowView& r) {
      LoadParts::Chunk& chunk = rest.filling(i);
      double months[12];
      chunk.text.push_back(',');
      rowText(chunk.text, shared, r, months);
      chunk.remember(r.isNull(1) ? std::string_view() : r.text(1), SessionState::fingerprint(months));
      rest.rowAdded(i, months);
    });
  }
  Database::PartsProgress progress;
  progress.ended = [&rest](std::size_t part, bool failed) {
    if (part > 0 || failed) rest.ended(part, failed);
  };
  progress.afterFirst = [&] {
    // The first part goes out now, while the next ones are read on.
    if (sink_ && !reply.out.empty()) {
      sink_(reply.out);
      piecesSent_ = true;
    }
    for (std::size_t i = 1; i <= bounds.size(); ++i)
      rest.drain(i, [&reply](LoadParts::Chunk& chunk, bool nextReady) { reply.writeChunk(chunk, nextReady); });
  };
  reply.remembering.emplace(reply.seen);
  const bool read = db_.queryRowsAtOnce(statements, each, progress);
  reply.remembering->finish();
  reply.remembering.reset();
  return read;
}

}  // namespace server
