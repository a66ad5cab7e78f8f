/*
 * Looks remote methods up by name in one static table, runs them with parsed arguments, and turns
 * a thrown Refusal into either an envelope or an RpcError, as the table entry says. A result comes
 * back as a value through call, or is appended as JSON text to the caller's buffer through
 * callInto. The rest is the set of checks and item queries that the methods share: branch right,
 * item present, item open, version latest. These run on the one connection held in db_, and how an
 * item row is locked depends on the SQL dialect.
 */
#include "server/rdmCalcOrcaOper.h"

#include <stdexcept>
#include <utility>

#include "platform/data/JsonText.h"
#include "server/CodeText.h"
#include "server/DatabaseError.h"
#include "server/ProductRowsSql.h"
#include "server/Refusal.h"
#include "server/RpcError.h"

namespace server {

namespace sql = product_rows_sql;
using Variant = platform::data::Variant;

namespace {

using Module = rdmCalcOrcaOper;

// A table entry's runner: the arguments parsed and checked, then the method.
template <class A, Variant (Module::*F)(const A&)>
Variant runWith(Module& module, const Module::Args& args) {
  // Parsing happens inside the caller's try block, so a Refusal thrown while parsing is answered
  // like one from the method itself. The template gives every method the same plain function
  // pointer type, which lets the table be constexpr.
  return (module.*F)(A::parse(args, module.loggedOperator()));
}

template <class A, void (Module::*F)(const A&, std::string&)>
void writeWith(Module& module, const Module::Args& args, std::string& out) {
  (module.*F)(A::parse(args, module.loggedOperator()), out);
}

// The envelope's status of a value, -1 for a value that is none.
int statusOf(const Variant& v) {
  // An envelope is recognised by shape alone: [1, "text", null] gives 1, while a plain string such
  // as setReplica's result falls through to -1.
  if (v.isArray() && v.size() == 3 && v[0].type() == Variant::Type::Integer) return static_cast<int>(v[0].toInt());
  return -1;
}

// Fields left out of an entry take Method's defaults: no write lock, refusals as envelopes, no
// direct writer, operator checked by call. The initialisers are positional, so a new field in
// Method must go at the end or every entry here shifts.
constexpr Module::Method kMethods[] = {
    {"GetProdDesp", &runWith<GetProdDespArgs, &Module::GetProdDesp>, Module::Writes::ByOperation,
     Module::Refusals::Envelope, GetProdDespArgs::kOperationArg, &GetProdDespArgs::writes,
     &writeWith<GetProdDespArgs, &Module::writeProdDesp>},
    {"SetProdDesp", &runWith<SetProdDespArgs, &Module::SetProdDesp>, Module::Writes::Always,
     Module::Refusals::Envelope, 0, nullptr, nullptr, true},
    {"getPesqFilial", &runWith<PesqFilialArgs, &Module::getPesqFilial>},
    {"GetVersao", &runWith<GetVersaoArgs, &Module::GetVersao>},
    {"GetMaiorVersao", &runWith<GetMaiorVersaoArgs, &Module::GetMaiorVersao>},
    {"GetFilialOrigem", &runWith<FilialOrigemArgs, &Module::GetFilialOrigem>},
    {"getVdFilialOigem", &runWith<VdFilialOigemArgs, &Module::getVdFilialOigem>},
    {"GetListaFilial", &runWith<ListaFilialArgs, &Module::GetListaFilial>},
    {"setReplica", &runWith<ReplicaArgs, &Module::setReplica>, Module::Writes::Always, Module::Refusals::Error},
    {"GetReferencia", &runWith<ReferenciaArgs, &Module::GetReferencia>, Module::Writes::Never,
     Module::Refusals::Envelope, 0, nullptr, &writeWith<ReferenciaArgs, &Module::writeReferencia>},
};

}  // namespace

rdmCalcOrcaOper::rdmCalcOrcaOper(Database& db, std::string loggedOperator, SessionState& session)
    : db_(db), operator_(std::move(loggedOperator)), session_(session) {}

std::string rdmCalcOrcaOper::normaliseBranch(const std::string& code) { return code_text::normaliseBranch(code); }

const rdmCalcOrcaOper::Method* rdmCalcOrcaOper::findMethod(std::string_view method) {
  // A linear scan is enough for so short a table. The match is exact and case sensitive, and the
  // returned pointer stays valid because the table is static.
  for (const auto& m : kMethods)
    if (m.name == method) return &m;
  return nullptr;
}

Variant rdmCalcOrcaOper::call(const std::string& method, const Args& args) {
  const Method* m = findMethod(method);
  if (!m) throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + method + ".");
  if (!m->checksOperator) requireActiveOperator();
  try {
    return m->run(*this, args);
  } catch (const Refusal& r) {
    // Without an envelope the status survives only as the error code: kDenied becomes
    // kAccessDenied, and any other status, a conflict included, becomes kRefused.
    if (m->refusals == Refusals::Error)
      throw RpcError(r.status == kDenied ? rpc_code::kAccessDenied : rpc_code::kRefused, r.message);
    return envelope(r.status, r.message, Variant());
  }
}

int rdmCalcOrcaOper::callInto(const std::string& method, const Args& args, std::string& out) {
  const Method* m = findMethod(method);
  if (!m) throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + method + ".");
  // Methods without a direct writer go through call, which has already turned refusals into a
  // value or an RpcError, so none reaches the catch below.
  if (!m->write) {
    const Variant value = call(method, args);
    platform::data::json_text::appendVariant(out, value);
    return statusOf(value);
  }
  // The buffer may already hold the caller's text, so its length is kept as the point to cut back
  // to. With 20 characters present and 300 written before a refusal, the text returns to 20 and
  // the refusal envelope follows.
  const std::size_t start = out.size();
  try {
    m->write(*this, args, out);
    return kAccepted;
  } catch (const Refusal& r) {
    // Text handed to the sink cannot be recalled, and the sink empties the buffer, so cutting back
    // to `start` would no longer restore what was there.
    if (piecesSent_) throw std::runtime_error("refused after part of the reply was sent: " + r.message);
    out.resize(start);
    if (m->refusals == Refusals::Error)
      throw RpcError(r.status == kDenied ? rpc_code::kAccessDenied : rpc_code::kRefused, r.message);
    platform::data::json_text::appendVariant(out, envelope(r.status, r.message, Variant()));
    return r.status;
  }
}

// ---------------------------------------------------------------------------
// Shared checks

void rdmCalcOrcaOper::requireActiveOperator() {
  if (db_.query("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ? AND IDATIVO = 1", {operator_}).empty())
    throw RpcError(rpc_code::kNotLoggedIn, "Operador desativado ou removido: acesso encerrado.");
}

bool rdmCalcOrcaOper::branchExists(const std::string& branch) {
  return !db_.query("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?", {branch}).empty();
}

namespace {

const char* const kHasRight = "SELECT 1 FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?";
const char* const kLatestVersion = "SELECT MAX(CDVERSAOORCA) FROM VERSAOORCA WHERE CDANOVERORCA = ?";

}  // namespace

bool rdmCalcOrcaOper::hasRight(const std::string& branch) {
  return !db_.query(kHasRight, {operator_, branch}).empty();
}

void rdmCalcOrcaOper::refuseBranch(const std::string& branch) {
  // The extra query runs only on the refusal path, to tell an unknown branch (refused) from one
  // the operator has no right on (denied).
  if (!branchExists(branch)) throw Refusal{kRefused, "Filial " + branch + " não cadastrada."};
  throw Refusal{kDenied,
                "Acesso negado: o operador " + operator_ + " não tem direito sobre a filial " + branch + "."};
}

void rdmCalcOrcaOper::requireBranchAccess(const std::string& branch) {
  if (!hasRight(branch)) refuseBranch(branch);
}

std::string rdmCalcOrcaOper::itemQuery(Lock lock) const {
  const char* suffix = "";
  // Other dialects get no suffix, so there the lock argument changes nothing in the statement.
  if (db_.dialect() == Dialect::Postgres) {
    switch (lock) {
      case Lock::No: break;
      case Lock::Yes: suffix = " FOR UPDATE"; break;
      // Does not conflict with Totals, so that savers of rows never wait
      // for each other until their totals.
      case Lock::Rows: suffix = " FOR KEY SHARE"; break;
      case Lock::Totals: suffix = " FOR NO KEY UPDATE"; break;
    }
  }
  return "SELECT NRSEQITEMORCA, IDITEMORCAMENTO FROM ITEMORCAMENTO WHERE " + sql::itemWhere() + suffix;
}

namespace {

bool readItem(const ResultSet& rs, std::int64_t& sequence, std::string& status) {
  if (rs.empty()) return false;
  sequence = rs.rows[0][0].toInt();
  status = rs.rows[0][1].toString();
  return true;
}

}  // namespace

bool rdmCalcOrcaOper::findItem(const ItemKey& key, Item& item, Lock lock) {
  return readItem(db_.query(itemQuery(lock), {key.year, key.version, key.branch, key.expense}), item.sequence,
                  item.status);
}

namespace {

// The parameters of addToTotals: the twelve differences, then the item key.
SqlParams totalsParams(const rdmCalcOrcaOper::Cents& diff, const SqlParams& key) {
  // Order matters, as the placeholders are positional: twelve differences first, then year,
  // version, branch and expense, 16 in all. Whole cents stay exact as doubles up to 2^53.
  SqlParams p;
  p.reserve(16);
  for (std::int64_t d : diff) p.emplace_back(static_cast<double>(d));
  p.insert(p.end(), key.begin(), key.end());
  return p;
}

}  // namespace

bool rdmCalcOrcaOper::holdItemForTotals(const ItemKey& key, Item& item, const Cents& diff, bool thenCommit,
                                        const Item* read) {
  const std::string hold = itemQuery(Lock::Totals);
  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  const SqlParams moved = totalsParams(diff, k);
  const bool known = read && db_.dialect() == Dialect::Sqlite;
  if (known) item = *read;
  if (!thenCommit) {
    if (known) {
      db_.execute(sql::addToTotals(), moved);
      return true;
    }
    // The hold goes first so that the row is locked before its totals move, and results[0] is
    // therefore the item as read under that lock.
    const auto results = db_.batch({{hold, k}, {sql::addToTotals(), moved}});
    return readItem(results[0], item.sequence, item.status);
  }
  // The caller holds the item with Rows, which keeps it from being removed;
  // only its closing can come between, and that fails the totals and with
  // them the commit.
  std::vector<ResultSet> results;
  try {
    if (known) {
      db_.batchAndCommit({{sql::addToOpenTotals(), moved}});
      return true;
    }
    results = db_.batchAndCommit({{hold, k}, {sql::addToOpenTotals(), moved}});
  } catch (const DatabaseError& e) {
    // Retryable and busy errors say nothing about the item's state, so they pass on unchanged for
    // the caller to handle.
    if (e.retryable() || e.busy()) throw;
    // PostgreSQL rejects further statements in a failed transaction, so it must be rolled back
    // before the item can be read again to find the cause: absent returns false, closed throws the
    // refusal, and anything else rethrows the database error.
    db_.rollback();
    Item now;
    if (!findItem(key, now, Lock::No)) return false;
    requireOpen(now);
    throw;
  }
  return readItem(results[0], item.sequence, item.status);
}

namespace {

std::int64_t versionOf(const ResultSet& rs) {
  // MAX over no rows still yields one row holding null, so a year without versions gives -1.
  return rs.rows.empty() || rs.rows[0][0].isNull() ? -1 : rs.rows[0][0].toInt();
}

}  // namespace

std::int64_t rdmCalcOrcaOper::latestVersion(const std::string& year) {
  return versionOf(db_.query(kLatestVersion, {year}));
}

void rdmCalcOrcaOper::refuseOldVersion(const std::string& year, std::int64_t version, std::int64_t latest) {
  // Any difference refuses, not just a lower number: version 3 with latest 4 is refused, and so is
  // version 3 when the year has none (latest -1).
  if (latest != version)
    throw Refusal{kRefused, "Versão " + std::to_string(version) + " não é a versão mais recente de " + year + "."};
}

void rdmCalcOrcaOper::requireLatestVersion(const std::string& year, std::int64_t version) {
  refuseOldVersion(year, version, latestVersion(year));
}

namespace {

// SQLite's form of findWritableItem's three reads, in one statement: the
// right (null: none), the latest version, the item (nulls: absent).
const std::string& writableItemAtOnce() {
  static const std::string sql =
      "SELECT (SELECT 1 FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?), (SELECT MAX(CDVERSAOORCA) "
      "FROM VERSAOORCA WHERE CDANOVERORCA = ?), i.NRSEQITEMORCA, i.IDITEMORCAMENTO FROM (SELECT 1) LEFT JOIN "
      "ITEMORCAMENTO i ON i.NRANOORCAOP = ? AND i.CDVERSORCAOP = ? AND i.CDFILIAL = ? AND i.CDDESPPREV = ?";
  return sql;
}

}  // namespace

bool rdmCalcOrcaOper::findWritableItem(const ItemKey& key, Item& item, Lock lock) {
  if (db_.dialect() == Dialect::Sqlite) {
    // SQLite takes no row locks: `lock` is the writing transaction's.
    const auto rs = db_.query(writableItemAtOnce(),
                              {operator_, key.branch, key.year, key.year, key.version, key.branch, key.expense});
    // The one-row subquery on the left of the join guarantees a row even when the item is absent,
    // so at(0) holds and absence shows as a null sequence.
    const auto& r = rs.rows.at(0);
    if (r[0].isNull()) refuseBranch(key.branch);
    if (r[2].isNull()) return false;
    item.sequence = r[2].toInt();
    item.status = r[3].toString();
    requireOpen(item);
    // Checked after requireOpen, as in the other branch, so an item both closed and of an old
    // version is reported as closed on either database.
    refuseOldVersion(key.year, key.version, r[1].isNull() ? -1 : r[1].toInt());
    return true;
  }
  // All three statements run before any result is examined, so the item may already be locked when
  // the branch is refused; the lock then lasts until the transaction ends.
  const auto rs = db_.batch({{kHasRight, {operator_, key.branch}},
                             {itemQuery(lock), {key.year, key.version, key.branch, key.expense}},
                             {kLatestVersion, {key.year}}});
  if (rs[0].empty()) refuseBranch(key.branch);
  if (!readItem(rs[1], item.sequence, item.status)) return false;
  requireOpen(item);
  refuseOldVersion(key.year, key.version, versionOf(rs[2]));
  return true;
}

void rdmCalcOrcaOper::requireOpen(const Item& item) {
  // Both "E" and "A" count as closed; any other status, an empty one included, is open.
  if (item.status == "E" || item.status == "A")
    throw Refusal{kRefused, "Item de orçamento encerrado: alteração não permitida."};
}

void rdmCalcOrcaOper::requireWritable(const ItemKey& key, const Item& item) {
  requireOpen(item);
  requireLatestVersion(key.year, key.version);
}

// Moves the totals relative to what is stored, so applying the same difference twice counts it
// twice. Unlike holdItemForTotals, it neither locks the item first nor reports whether it exists.
void rdmCalcOrcaOper::addToTotals(const ItemKey& key, const Cents& diff) {
  db_.execute(sql::addToTotals(), totalsParams(diff, {key.year, key.version, key.branch, key.expense}));
}

// Sets absolute values, so repeating it is harmless, but it is right only while all the item's
// rows are 0.
void rdmCalcOrcaOper::zeroTotals(const ItemKey& key) {
  db_.execute(sql::zeroTotals(), {key.year, key.version, key.branch, key.expense});
}

}  // namespace server
