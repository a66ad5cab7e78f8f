#include "server/rdmCalcOrcaOper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/data/Packet.h"
#include "server/RpcError.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace server {

using platform::data::DateTime;
using platform::data::DeltaRow;
using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Row;
using Variant = platform::data::Variant;
using schema::kMonths;

namespace {

// A business refusal or conflict: becomes the envelope [status, message, null]
// after the transaction it interrupts has been rolled back.
struct Refusal {
  int status;
  std::string message;
};

constexpr int kAccepted = 0, kRefused = 1, kConflict = 2, kDenied = 3;

Variant envelope(int status, std::string message, Variant payload) {
  return Variant::array({Variant(status), Variant(std::move(message)), std::move(payload)});
}

Variant accepted(Variant payload) { return envelope(kAccepted, "", std::move(payload)); }

FieldDef str(const char* name, int size) { return FieldDef{name, FieldType::String, size}; }
FieldDef flt(const char* name) { return FieldDef{name, FieldType::Float, 0}; }
FieldDef dtm(const char* name) { return FieldDef{name, FieldType::DateTime, 0}; }

std::vector<FieldDef> productFields() {
  std::vector<FieldDef> f = {str("CDARVPROD", 10),       str("CDDESPPREV", 3), flt("CDVERSORCAOP"),
                             str("NRANOORCAOP", 4),      str("CDFILIAL", 4),   str("NRSEQITEMORCA", 10),
                             flt("NRPRODITEMORCAOP"),    str("CDPRODUTO", 10), str("NMPRODUTO", 50)};
  for (const char* m : kMonths) f.push_back(FieldDef{std::string("VRORCAMENTO") + m, FieldType::Float, 0});
  return f;
}

std::vector<FieldDef> totalFields() {
  std::vector<FieldDef> f;
  for (const char* m : kMonths) f.push_back(FieldDef{std::string("VRTOTAL") + m, FieldType::Float, 0});
  return f;
}

std::vector<FieldDef> branchDataFields() {
  return {str("CDFILIAL", 4),       str("NMFILIAL", 30),      str("NRANOORCAOP", 4),
          flt("CDVERSORCAOP"),      str("IDITEMORCAMENTO", 1), str("CDDESPPREV", 3)};
}

std::vector<FieldDef> branchFields() { return {str("CDFILIAL", 4), str("NMFILIAL", 30)}; }

Packet branchPacket(const ResultSet& rs) {
  Packet p;
  p.fields = branchFields();
  p.rows.reserve(rs.rows.size());
  for (const auto& r : rs.rows) p.rows.push_back({Variant(r[0].toString()), Variant(r[1].toString())});
  return p;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "?,?,?" for n values.
std::string placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// U+0000..U+001F and U+007F. In UTF-8 these bytes stand only for themselves.
// PostgreSQL cuts a text parameter at a NUL where SQLite keeps it, so a code
// that holds one would name one row in C++ and another in the database.
bool hasControl(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string argumentName(std::size_t i, const char* what) {
  return "Argumento " + std::to_string(i + 1) + " (" + what + ")";
}

[[noreturn]] void controlInArgument(std::size_t i, const char* what) {
  throw RpcError(rpc_code::kInvalidParams, argumentName(i, what) + " contém caracteres de controle.");
}

void requireCount(const rdmCalcOrcaOper::Args& args, std::size_t n, const char* method) {
  if (args.size() != n)
    throw RpcError(rpc_code::kInvalidParams, std::string(method) + " espera " + std::to_string(n) +
                                                 " argumentos, recebeu " + std::to_string(args.size()) + ".");
}

// A text argument. Numbers are read as their decimal text, Null as "".
std::string text(const rdmCalcOrcaOper::Args& args, std::size_t i, const char* what) {
  const Variant& v = args[i];
  switch (v.type()) {
    case Variant::Type::String:
    case Variant::Type::Integer:
    case Variant::Type::Float:
    case Variant::Type::Null: return v.toString();
    default:
      throw RpcError(rpc_code::kInvalidParams,
                     argumentName(i, what) + " deve ser texto, recebeu " + Variant::typeName(v.type()) + ".");
  }
}

// A code argument: text without control characters.
std::string code(const rdmCalcOrcaOper::Args& args, std::size_t i, const char* what) {
  std::string s = text(args, i, what);
  if (hasControl(s)) controlInArgument(i, what);
  return s;
}

void checkYear(const std::string& year) {
  if (year.size() != 4 || !allDigits(year))
    throw Refusal{kRefused, "Ano inválido: " + quoted(year) + ". Informe o ano com quatro dígitos."};
}

std::string versionRefusal(const std::string& year, std::int64_t version) {
  return "Versão " + std::to_string(version) + " não é a versão mais recente de " + year + ".";
}

std::int64_t checkVersion(const std::string& version) {
  const std::string v = trim(version);
  if (!allDigits(v) || v.size() > 9)
    throw Refusal{kRefused, "Versão inválida: " + quoted(version) + ". Informe um número inteiro."};
  return std::stoll(v);
}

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

// Columns of the monthly values, "VRORCAMENTOJAN, ..., VRORCAMENTODEZ".
std::string monthList(const std::string& prefix, const std::string& alias = "") {
  std::string s;
  for (int m = 0; m < 12; ++m) s += (m ? ", " : "") + alias + prefix + kMonths[m];
  return s;
}

const std::string kItemWhere =
    "NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDFILIAL = ? AND CDDESPPREV = ?";

}  // namespace

rdmCalcOrcaOper::rdmCalcOrcaOper(Database& db, std::string loggedOperator, SessionState& session)
    : db_(db), operator_(std::move(loggedOperator)), session_(session) {}

std::string rdmCalcOrcaOper::normaliseBranch(const std::string& code) {
  std::string s = trim(code);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (allDigits(s) && s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}

bool rdmCalcOrcaOper::hasMethod(const std::string& m) {
  static const std::set<std::string> names = {"GetProdDesp",     "SetProdDesp",      "getPesqFilial",
                                              "GetVersao",       "GetMaiorVersao",   "GetFilialOrigem",
                                              "getVdFilialOigem", "GetListaFilial",  "setReplica"};
  return names.count(m) > 0;
}

Variant rdmCalcOrcaOper::call(const std::string& method, const Args& args) {
  using Method = Variant (rdmCalcOrcaOper::*)(const Args&);
  static const std::unordered_map<std::string, Method> table = {
      {"GetProdDesp", &rdmCalcOrcaOper::GetProdDesp},
      {"SetProdDesp", &rdmCalcOrcaOper::SetProdDesp},
      {"getPesqFilial", &rdmCalcOrcaOper::getPesqFilial},
      {"GetVersao", &rdmCalcOrcaOper::GetVersao},
      {"GetMaiorVersao", &rdmCalcOrcaOper::GetMaiorVersao},
      {"GetFilialOrigem", &rdmCalcOrcaOper::GetFilialOrigem},
      {"getVdFilialOigem", &rdmCalcOrcaOper::getVdFilialOigem},
      {"GetListaFilial", &rdmCalcOrcaOper::GetListaFilial},
      {"setReplica", &rdmCalcOrcaOper::setReplica},
  };
  auto it = table.find(method);
  if (it == table.end()) throw RpcError(rpc_code::kMethodNotFound, "Método desconhecido: " + method + ".");
  try {
    return (this->*(it->second))(args);
  } catch (const Refusal& r) {
    if (method == "setReplica")
      throw RpcError(r.status == kDenied ? rpc_code::kAccessDenied : rpc_code::kRefused, r.message);
    return envelope(r.status, r.message, Variant());
  }
}

// ---------------------------------------------------------------------------
// Shared checks

bool rdmCalcOrcaOper::branchExists(const std::string& branch) {
  return !db_.query("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?", {branch}).empty();
}

bool rdmCalcOrcaOper::hasRight(const std::string& branch) {
  return !db_.query("SELECT 1 FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?", {operator_, branch})
              .empty();
}

void rdmCalcOrcaOper::requireBranchAccess(const std::string& branch) {
  if (!hasRight(branch)) {
    if (!branchExists(branch)) throw Refusal{kRefused, "Filial " + branch + " não cadastrada."};
    throw Refusal{kDenied,
                  "Acesso negado: o operador " + operator_ + " não tem direito sobre a filial " + branch + "."};
  }
}

void rdmCalcOrcaOper::requireOperator(const Args& args, std::size_t index) {
  const Variant& arg = args[index];
  if (arg.type() == Variant::Type::String && hasControl(arg.toString())) controlInArgument(index, "operador");
  if (arg.type() != Variant::Type::String || arg.toString() != operator_)
    throw RpcError(rpc_code::kAccessDenied, "Acesso negado: o operador informado não é o operador conectado.");
}

bool rdmCalcOrcaOper::findItem(const ItemKey& key, Item& item, Lock lock) {
  auto rs = db_.query("SELECT NRSEQITEMORCA, IDITEMORCAMENTO FROM ITEMORCAMENTO WHERE " + kItemWhere +
                          (lock == Lock::Yes ? db_.forUpdate() : ""),
                      {key.year, key.version, key.branch, key.expense});
  if (rs.empty()) return false;
  item.sequence = rs.rows[0][0].toInt();
  item.status = rs.rows[0][1].toString();
  return true;
}

std::int64_t rdmCalcOrcaOper::latestVersion(const std::string& year) {
  auto rs = db_.query("SELECT MAX(CDVERSAOORCA) FROM VERSAOORCA WHERE CDANOVERORCA = ?", {year});
  return rs.rows.empty() || rs.rows[0][0].isNull() ? -1 : rs.rows[0][0].toInt();
}

void rdmCalcOrcaOper::requireLatestVersion(const std::string& year, std::int64_t version) {
  if (latestVersion(year) != version) throw Refusal{kRefused, versionRefusal(year, version)};
}

void rdmCalcOrcaOper::requireWritable(const ItemKey& key, const Item& item) {
  if (item.status == "E" || item.status == "A")
    throw Refusal{kRefused, "Item de orçamento encerrado: alteração não permitida."};
  requireLatestVersion(key.year, key.version);
}

void rdmCalcOrcaOper::refreshTotals(const ItemKey& key) {
  db_.execute(schema::totalsFromRowsSql() + " WHERE " + kItemWhere, {key.year, key.version, key.branch, key.expense});
}

// One zero row for every product linked to the expense type that the item
// does not hold yet, numbered after the item's highest product number.
void rdmCalcOrcaOper::createZeroRows(const ItemKey& key) {
  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  auto rs = db_.query("SELECT COALESCE(MAX(NRPRODITEMORCAOP), 0) FROM PRODITEMORCAOP WHERE " + kItemWhere, k);
  const std::int64_t base = rs.rows[0][0].toInt();
  db_.execute(
      "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, "
      "NRPRODITEMORCAOP) "
      "SELECT CAST(? AS TEXT), CAST(? AS INTEGER), CAST(? AS TEXT), l.CDDESPPREV, l.CDPRODUTO, "
      "CAST(? AS INTEGER) + ROW_NUMBER() OVER (ORDER BY p.CDARVPROD) "
      "FROM PRODDESPPREV l JOIN PRODUTO p ON p.CDPRODUTO = l.CDPRODUTO "
      "WHERE l.CDDESPPREV = ? AND NOT EXISTS (SELECT 1 FROM PRODITEMORCAOP r WHERE "
      "r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ? AND r.CDFILIAL = ? AND r.CDDESPPREV = l.CDDESPPREV "
      "AND r.CDPRODUTO = l.CDPRODUTO)",
      {key.year, key.version, key.branch, base, key.expense, key.year, key.version, key.branch});
}

// ---------------------------------------------------------------------------
// GetProdDesp

Variant rdmCalcOrcaOper::GetProdDesp(const Args& args) {
  requireCount(args, 7, "GetProdDesp");
  const std::string yearText = code(args, 0, "ano");
  const std::string versionText = code(args, 1, "versão");
  const std::string branch = normaliseBranch(code(args, 2, "filial"));
  text(args, 3, "nome da filial");
  text(args, 4, "sequência do item");
  const std::string expense = trim(code(args, 5, "despesa"));
  const std::string operation = code(args, 6, "operação");

  if (operation != "GET_CREATE" && operation != "GET" && operation != "ATUALIZA" && operation != "REDEFINE")
    throw Refusal{kRefused, "Operação desconhecida: " + quoted(operation) + "."};
  checkYear(yearText);
  ItemKey key{yearText, checkVersion(versionText), branch, expense};

  Packet products;
  products.fields = productFields();
  Packet totals;
  totals.fields = totalFields();
  Packet branchData;
  branchData.fields = branchDataFields();
  double sums[12] = {};

  auto reply = [&]() {
    Row t;
    for (double s : sums) t.emplace_back(s);
    totals.rows.push_back(std::move(t));
    return accepted(Variant::array({Variant(std::move(products)), Variant(std::move(totals)),
                                    Variant(std::move(branchData))}));
  };

  // The first standalone load has no branch yet: nothing to show.
  if (branch.empty() || expense.empty()) return reply();
  requireBranchAccess(branch);

  const SqlParams k = {key.year, key.version, key.branch, key.expense};
  Item item;
  const bool found = findItem(key, item, Lock::No);
  if (!found && (operation == "ATUALIZA" || operation == "REDEFINE"))
    throw Refusal{kRefused, "Item de orçamento não encontrado: ano " + key.year + ", versão " +
                                std::to_string(key.version) + ", filial " + key.branch + ", despesa " +
                                key.expense + "."};
  if (!found) {
    session_.forgetItem(key);
    return reply();
  }
  if (operation == "ATUALIZA" || operation == "REDEFINE") {
    inTransaction(db_, [&] {
      if (!findItem(key, item, Lock::Yes))
        throw Refusal{kConflict, "O item de orçamento foi excluído por outro usuário."};
      requireWritable(key, item);
      if (operation == "REDEFINE") db_.execute("DELETE FROM PRODITEMORCAOP WHERE " + kItemWhere, k);
      createZeroRows(key);
      refreshTotals(key);
    });
  } else if (operation == "GET_CREATE") {
    // Creates the rows of an item that has none; a closed item or an old
    // version is shown as it is.
    auto needsRows = [&] {
      return item.status != "E" && item.status != "A" && latestVersion(key.year) == key.version &&
             db_.query("SELECT 1 FROM PRODITEMORCAOP WHERE " + kItemWhere + " LIMIT 1", k).empty();
    };
    if (needsRows()) {
      inTransaction(db_, [&] {
        if (findItem(key, item, Lock::Yes) && needsRows()) {
          createZeroRows(key);
          refreshTotals(key);
        }
      });
    }
  }
  // Products in tree order; the totals add up as the rows are read.
  auto rs = db_.query(
      "SELECT p.CDARVPROD, r.CDPRODUTO, p.NMPRODUTO, r.NRPRODITEMORCAOP, " + monthList("VRORCAMENTO", "r.") +
          " FROM PRODITEMORCAOP r JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO"
          " WHERE r.NRANOORCAOP = ? AND r.CDVERSORCAOP = ? AND r.CDFILIAL = ? AND r.CDDESPPREV = ?"
          " ORDER BY p.CDARVPROD",
      {key.year, key.version, key.branch, key.expense});
  const Variant year(key.year), version(static_cast<double>(key.version)), branchV(key.branch),
      expenseV(key.expense), sequence(std::to_string(item.sequence));
  products.rows.reserve(rs.rows.size());
  // What this connection now holds of the item, for its next complete save.
  SessionState::Rows seen;
  seen.reserve(rs.rows.size());
  for (auto& r : rs.rows) {
    Row row;
    row.reserve(21);
    row.push_back(std::move(r[0]));
    row.push_back(expenseV);
    row.push_back(version);
    row.push_back(year);
    row.push_back(branchV);
    row.push_back(sequence);
    row.emplace_back(r[3].toFloat());
    row.push_back(std::move(r[1]));
    row.push_back(std::move(r[2]));
    double months[12];
    for (int m = 0; m < 12; ++m) {
      const double v = r[4 + m].toFloat();
      months[m] = v;
      sums[m] += v;
      row.emplace_back(v);
    }
    seen.emplace(row[7].toString(), SessionState::fingerprint(months));
    products.rows.push_back(std::move(row));
  }
  session_.rememberItem(key, std::move(seen));
  auto name = db_.query("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?", {key.branch});
  branchData.rows.push_back({branchV, Variant(name.empty() ? "" : name.rows[0][0].toString()), year, version,
                             Variant(item.status), expenseV});
  return reply();
}

// ---------------------------------------------------------------------------
// SetProdDesp

namespace {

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
  auto rs = db.query("SELECT CDPRODUTO, " + monthList("VRORCAMENTO") + " FROM PRODITEMORCAOP WHERE " + kItemWhere,
                     {key.year, key.version, key.branch, key.expense});
  std::unordered_map<std::string, Months> out;
  out.reserve(rs.rows.size());
  for (const auto& r : rs.rows) {
    Months m;
    for (int i = 0; i < 12; ++i) m.v[i] = r[1 + i].toFloat();
    out.emplace(r[0].toString(), m);
  }
  return out;
}

}  // namespace

Variant rdmCalcOrcaOper::SetProdDesp(const Args& args) {
  requireCount(args, 3, "SetProdDesp");
  const Variant& productsArg = args[1];
  const std::string mode = code(args, 2, "modo");
  if (mode != "N" && mode != "S") throw Refusal{kRefused, "Modo de gravação desconhecido: " + quoted(mode) + "."};
  if (!productsArg.isPacket())
    throw RpcError(rpc_code::kInvalidParams, "Argumento 2 (produtos) deve ser um pacote de dados.");
  const Packet& products = productsArg.asPacket();
  if (mode == "N") {
    if (!products.isDelta)
      throw RpcError(rpc_code::kInvalidParams, "No modo \"N\" o argumento 2 deve ser um pacote de alterações.");
    return setChanges(products);
  }
  if (products.isDelta)
    throw RpcError(rpc_code::kInvalidParams, "No modo \"S\" o argumento 2 deve ser a lista completa de produtos.");
  if (!args[0].isPacket() && !(args[0].type() == Variant::Type::String && trim(args[0].toString()).empty()))
    throw RpcError(rpc_code::kInvalidParams, "Argumento 1 (totais) deve ser um pacote de dados.");
  return setComplete(products);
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

  std::string setList, matchList;
  std::vector<int> present;
  for (int m = 0; m < 12; ++m) {
    if (L.months[m] < 0) continue;
    present.push_back(m);
    setList += std::string(setList.empty() ? "" : ", ") + "VRORCAMENTO" + kMonths[m] + " = ?";
    matchList += std::string(" AND VRORCAMENTO") + kMonths[m] + " = ?";
  }
  if (L.number >= 0) matchList += " AND NRPRODITEMORCAOP = ?";
  const std::string where = " WHERE " + kItemWhere + " AND CDPRODUTO = ?" + matchList;
  const std::string updateSql = "UPDATE PRODITEMORCAOP SET " + setList + where;
  const std::string deleteSql = "DELETE FROM PRODITEMORCAOP" + where;
  const std::string rowSql =
      "SELECT " + monthList("VRORCAMENTO") + " FROM PRODITEMORCAOP WHERE " + kItemWhere + " AND CDPRODUTO = ?";

  // Rows of items this connection holds, as they are stored after the write
  // (nullopt: deleted); taken into the session once the write is committed.
  std::vector<std::pair<const Change*, std::optional<SessionState::Fingerprint>>> written;
  Variant result = inTransaction(db_, [&] {
    written.clear();
    const ItemKey* checked = nullptr;
    auto closeItem = [&] {
      if (checked) refreshTotals(*checked);
    };
    for (const auto& c : changes) {
      if (!checked || !(*checked == c.key)) {
        closeItem();
        requireBranchAccess(c.key.branch);
        Item item;
        if (!findItem(c.key, item, Lock::Yes)) throw Refusal{kConflict, conflictMessage(c.product, false)};
        requireWritable(c.key, item);
        checked = &c.key;
      }
      const SqlParams rowKey = {c.key.year, c.key.version, c.key.branch, c.key.expense, c.product};
      SqlParams params;
      params.reserve(32);
      if (c.row->op == DeltaRow::Op::Update && !setList.empty())
        for (int m : present) params.emplace_back(c.newMonths.v[m]);
      params.insert(params.end(), rowKey.begin(), rowKey.end());
      for (int m : present) params.emplace_back(c.oldMonths.v[m]);
      if (L.number >= 0) params.emplace_back(c.number);
      std::int64_t n = 0;
      if (c.row->op == DeltaRow::Op::Delete) {
        n = db_.execute(deleteSql, params);
      } else if (setList.empty()) {
        // Nothing to store; the row must still be as it was read.
        n = static_cast<std::int64_t>(
            db_.query("SELECT 1 FROM PRODITEMORCAOP" + where, params).rows.size());
      } else {
        n = db_.execute(updateSql, params);
      }
      if (n != 1) {
        const bool exists = !db_.query("SELECT 1 FROM PRODITEMORCAOP WHERE " + kItemWhere + " AND CDPRODUTO = ?",
                                       rowKey)
                                 .empty();
        throw Refusal{kConflict, conflictMessage(c.product, exists)};
      }
      if (!c.remembered) continue;
      if (c.row->op == DeltaRow::Op::Delete) {
        written.emplace_back(&c, std::nullopt);
      } else if (!setList.empty()) {
        auto rs = db_.query(rowSql, rowKey);
        double months[12];
        for (int m = 0; m < 12; ++m) months[m] = rs.rows.at(0)[m].toFloat();
        written.emplace_back(&c, SessionState::fingerprint(months));
      }
    }
    closeItem();
    return accepted(Variant());
  });
  for (const auto& [c, f] : written) {
    if (f) session_.rememberRow(c->key, c->product, *f);
    else session_.forgetRow(c->key, c->product);
  }
  return result;
}

// The complete list of one item ("Gravar"). A row whose stored values differ
// from the sent ones is written only when it is still as this connection
// last saw it (loaded or saved), else the whole save is a conflict: the
// sender would put back values over a change it never saw. Rows of an item
// the connection does not hold are written as sent.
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
  std::string setList;
  std::vector<int> present;
  for (int m = 0; m < 12; ++m) {
    if (L.months[m] < 0) continue;
    present.push_back(m);
    setList += std::string(setList.empty() ? "" : ", ") + "VRORCAMENTO" + kMonths[m] + " = ?";
  }
  // Not changed before the write is committed: the pointer stays valid.
  const SessionState::Rows* remembered = session_.rows(key);

  SessionState::Rows seen;
  Variant result = inTransaction(db_, [&] {
    seen.clear();
    requireBranchAccess(key.branch);
    Item item;
    if (!findItem(key, item, Lock::Yes))
      throw Refusal{kRefused, "Item de orçamento não encontrado: ano " + key.year + ", versão " +
                                  std::to_string(key.version) + ", filial " + key.branch + ", despesa " +
                                  key.expense + "."};
    requireWritable(key, item);
    if (!setList.empty()) {
      const std::string sql = "UPDATE PRODITEMORCAOP SET " + setList + " WHERE " + kItemWhere + " AND CDPRODUTO = ?";
      const auto stored = storedRows(db_, key);
      bool wrote = false;
      for (std::size_t i = 0; i < products.rows.size(); ++i) {
        const std::string product = products.rows[i][L.product].toString();
        auto it = stored.find(product);
        if (it == stored.end()) throw Refusal{kConflict, conflictMessage(product, false)};
        const bool same = std::all_of(present.begin(), present.end(),
                                      [&](int m) { return it->second.v[m] == sent[i].v[m]; });
        if (same) continue;
        if (remembered) {
          auto known = remembered->find(product);
          if (known == remembered->end() || known->second != SessionState::fingerprint(it->second.v))
            throw Refusal{kConflict, conflictMessage(product, true)};
        }
        SqlParams params;
        for (int m : present) params.emplace_back(sent[i].v[m]);
        params.insert(params.end(), {key.year, key.version, key.branch, key.expense, product});
        if (db_.execute(sql, params) != 1) throw Refusal{kConflict, conflictMessage(product, false)};
        wrote = true;
      }
      if (remembered) {
        const auto now = wrote ? storedRows(db_, key) : stored;
        for (const auto& r : products.rows) {
          const std::string product = r[L.product].toString();
          seen[product] = SessionState::fingerprint(now.at(product).v);
        }
      }
    }
    refreshTotals(key);
    return accepted(Variant());
  });
  for (const auto& [product, f] : seen) session_.rememberRow(key, product, f);
  return result;
}

// ---------------------------------------------------------------------------
// Look-ups

Variant rdmCalcOrcaOper::getPesqFilial(const Args& args) {
  requireCount(args, 2, "getPesqFilial");
  const std::string code = server::code(args, 0, "filial");
  server::code(args, 1, "opção");
  if (code == "T")
    return accepted(Variant(branchPacket(db_.query("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"))));
  return accepted(Variant(branchPacket(
      db_.query("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ?", {normaliseBranch(code)}))));
}

Variant rdmCalcOrcaOper::GetVersao(const Args& args) {
  requireCount(args, 3, "GetVersao");
  const std::string year = trim(code(args, 0, "ano"));
  const Variant& v = args[1];
  std::int64_t version = 0;
  // A float version must be a whole number inside the 64-bit range: the
  // conversion of one outside it is undefined.
  constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
  if (v.type() == Variant::Type::String && hasControl(v.toString())) controlInArgument(1, "versão");
  if (v.type() == Variant::Type::Integer) {
    version = v.toInt();
  } else if (v.type() == Variant::Type::Float && std::isfinite(v.toFloat()) &&
             v.toFloat() == std::floor(v.toFloat()) && v.toFloat() >= -kInt64Limit && v.toFloat() < kInt64Limit) {
    version = static_cast<std::int64_t>(v.toFloat());
  } else if (v.type() == Variant::Type::String && allDigits(trim(v.toString())) && trim(v.toString()).size() < 10) {
    version = std::stoll(trim(v.toString()));
  } else {
    throw RpcError(rpc_code::kInvalidParams, "Argumento 2 (versão) deve ser um número inteiro.");
  }
  const bool all = code(args, 2, "opção") == "T";

  Packet p;
  p.fields = {str("CDANOVERORCA", 4), str("CDVERSAOORCA", 40), str("NRMESINIVERORC", 2), dtm("DATAINI"),
              dtm("DATAFIN")};
  const std::string select =
      "SELECT CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC, DATAINI, DATAFIN FROM VERSAOORCA WHERE CDANOVERORCA = ?";
  auto rs = all ? db_.query(select + " ORDER BY CDVERSAOORCA", {year})
                : db_.query(select + " AND CDVERSAOORCA = ?", {year, version});
  auto date = [](const Variant& d) {
    if (d.isNull() || d.toString().empty()) return Variant();
    try {
      return Variant(DateTime::fromIso(d.toString()));
    } catch (const platform::data::VariantError&) {
      return Variant();
    }
  };
  for (const auto& r : rs.rows)
    p.rows.push_back({Variant(r[0].toString()), Variant(std::to_string(r[1].toInt())), Variant(r[2].toString()),
                      date(r[3]), date(r[4])});
  return accepted(Variant(std::move(p)));
}

Variant rdmCalcOrcaOper::GetMaiorVersao(const Args& args) {
  requireCount(args, 1, "GetMaiorVersao");
  const std::string year = trim(code(args, 0, "ano"));
  checkYear(year);
  Packet p;
  p.fields = {flt("CDVERSAOORCA"), str("NRMESINIVERORC", 2)};
  auto rs = db_.query(
      "SELECT CDVERSAOORCA, NRMESINIVERORC FROM VERSAOORCA WHERE CDANOVERORCA = ? "
      "ORDER BY CDVERSAOORCA DESC LIMIT 1",
      {year});
  for (const auto& r : rs.rows) p.rows.push_back({Variant(static_cast<double>(r[0].toInt())), Variant(r[1].toString())});
  return accepted(Variant(std::move(p)));
}

Variant rdmCalcOrcaOper::GetFilialOrigem(const Args& args) {
  requireCount(args, 2, "GetFilialOrigem");
  requireOperator(args, 0);
  code(args, 1, "opção");
  return accepted(Variant(branchPacket(db_.query(
      "SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f JOIN OPERADORFILIAL o ON o.CDFILIAL = f.CDFILIAL "
      "WHERE o.CDOPERADOR = ? ORDER BY f.CDFILIAL",
      {operator_}))));
}

Variant rdmCalcOrcaOper::getVdFilialOigem(const Args& args) {
  requireCount(args, 2, "getVdFilialOigem");
  requireOperator(args, 0);
  const std::string code = normaliseBranch(server::code(args, 1, "filial"));
  return accepted(Variant(branchPacket(db_.query(
      "SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f JOIN OPERADORFILIAL o ON o.CDFILIAL = f.CDFILIAL "
      "WHERE o.CDOPERADOR = ? AND f.CDFILIAL = ?",
      {operator_, code}))));
}

Variant rdmCalcOrcaOper::GetListaFilial(const Args& args) {
  requireCount(args, 4, "GetListaFilial");
  requireOperator(args, 0);
  code(args, 1, "opção");
  code(args, 2, "opção");
  const std::string origin = normaliseBranch(code(args, 3, "filial de origem"));
  auto rs = db_.query(
      "SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f JOIN OPERADORFILIAL o ON o.CDFILIAL = f.CDFILIAL "
      "WHERE o.CDOPERADOR = ? AND f.CDFILIAL <> ? ORDER BY f.CDFILIAL",
      {operator_, origin});
  Packet p;
  p.fields = {str("IDMARCADO", 1), str("CDFILIAL", 4), str("NMFILIAL", 30)};
  for (const auto& r : rs.rows) p.rows.push_back({Variant("N"), Variant(r[0].toString()), Variant(r[1].toString())});
  return accepted(Variant(std::move(p)));
}

// ---------------------------------------------------------------------------
// setReplica

std::vector<std::string> rdmCalcOrcaOper::replicaDestinations(const std::string& origin, const std::string& list,
                                                              bool replicate) {
  std::vector<std::string> dest;
  if (trim(list) == "T") {
    auto rs = db_.query("SELECT CDFILIAL FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL <> ? ORDER BY CDFILIAL",
                        {operator_, origin});
    for (const auto& r : rs.rows) dest.push_back(r[0].toString());
    return dest;
  }
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string code = normaliseBranch(list.substr(start, comma - start));
    start = comma + 1;
    if (code.empty()) continue;
    // Copying the origin onto itself would first delete what it copies.
    if (replicate && code == origin) continue;
    if (!seen.insert(code).second) continue;
    if (!branchExists(code)) throw Refusal{kRefused, "Filial " + code + " não cadastrada."};
    if (!hasRight(code))
      throw Refusal{kDenied, "Acesso negado: o operador " + operator_ + " não tem direito sobre a filial " + code + "."};
    dest.push_back(code);
  }
  if (dest.empty() && seen.empty()) throw Refusal{kRefused, "Lista de filiais de destino vazia."};
  return dest;
}

Variant rdmCalcOrcaOper::setReplica(const Args& args) {
  requireCount(args, 7, "setReplica");
  const std::string origin = normaliseBranch(code(args, 0, "filial de origem"));
  const std::string list = code(args, 1, "lista de filiais");
  const std::string action = code(args, 2, "ação");
  const std::string year = trim(code(args, 3, "ano"));
  const std::string versionText = code(args, 4, "versão");
  const std::string expense = trim(code(args, 5, "despesa"));
  requireOperator(args, 6);
  if (action != "REPLICAR" && action != "DELETAR")
    throw RpcError(rpc_code::kInvalidParams, "Ação desconhecida: " + quoted(action) + ".");
  checkYear(year);
  const std::int64_t version = checkVersion(versionText);
  if (expense.empty()) throw Refusal{kRefused, "Despesa deve ser informada."};
  const bool replicate = action == "REPLICAR";

  return inTransaction(db_, [&]() -> Variant {
    if (replicate) {
      if (origin.empty() || !branchExists(origin)) return Variant("ORIGEM_VAZIA");
      requireBranchAccess(origin);
    }
    const std::vector<std::string> dest = replicaDestinations(origin, list, replicate);
    const SqlParams originKey = {year, version, origin, expense};
    if (replicate && db_.query("SELECT 1 FROM PRODITEMORCAOP WHERE " + kItemWhere + " LIMIT 1", originKey).empty())
      return Variant("ORIGEM_VAZIA");
    if (dest.empty()) return Variant(replicate ? "REP_OK" : "DEL_OK");

    const std::string in = placeholders(dest.size());
    SqlParams destKey = {year, version, expense};
    for (const auto& d : dest) destKey.emplace_back(d);
    const std::string destWhere = "NRANOORCAOP = ? AND CDVERSORCAOP = ? AND CDDESPPREV = ? AND CDFILIAL IN (" + in + ")";

    auto closed = db_.query("SELECT CDFILIAL, IDITEMORCAMENTO FROM ITEMORCAMENTO WHERE " + destWhere +
                                " ORDER BY CDFILIAL" + db_.forUpdate(),
                            destKey);
    std::string closedList;
    int closedCount = 0;
    for (const auto& r : closed.rows) {
      const std::string s = r[1].toString();
      if (s == "E" || s == "A") {
        closedList += (closedList.empty() ? "" : ", ") + r[0].toString();
        ++closedCount;
      }
    }
    if (closedCount > 0)
      throw Refusal{kRefused, std::string("Item de orçamento encerrado ") +
                                  (closedCount == 1 ? "na filial " : "nas filiais ") + closedList + ": " +
                                  (replicate ? "réplica" : "exclusão") + " não permitida."};
    requireLatestVersion(year, version);

    db_.execute("DELETE FROM PRODITEMORCAOP WHERE " + destWhere, destKey);
    const std::string totals = schema::totalsFromRowsSql() + " WHERE " + destWhere;
    if (!replicate) {
      db_.execute(totals, destKey);
      return Variant("DEL_OK");
    }

    // Open items where the destinations have none, numbered after each
    // branch's last item of the version.
    SqlParams createParams;
    for (const auto& d : dest) createParams.emplace_back(d);
    createParams.insert(createParams.end(), originKey.begin(), originKey.end());
    db_.execute(
        "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, "
        "IDITEMORCAMENTO) "
        "SELECT o.NRANOORCAOP, o.CDVERSORCAOP, f.CDFILIAL, o.CDDESPPREV, "
        "COALESCE((SELECT MAX(x.NRSEQITEMORCA) FROM ITEMORCAMENTO x WHERE x.NRANOORCAOP = o.NRANOORCAOP AND "
        "x.CDVERSORCAOP = o.CDVERSORCAOP AND x.CDFILIAL = f.CDFILIAL), 0) + 1, 'D'"
        " FROM ITEMORCAMENTO o JOIN FILIAL f ON f.CDFILIAL IN (" + in + ")"
            " WHERE o.NRANOORCAOP = ? AND o.CDVERSORCAOP = ? AND o.CDFILIAL = ? AND o.CDDESPPREV = ?"
            " AND NOT EXISTS (SELECT 1 FROM ITEMORCAMENTO e WHERE e.NRANOORCAOP = o.NRANOORCAOP AND "
            "e.CDVERSORCAOP = o.CDVERSORCAOP AND e.CDFILIAL = f.CDFILIAL AND e.CDDESPPREV = o.CDDESPPREV)",
        createParams);
    db_.execute(
        "INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, "
        "NRPRODITEMORCAOP, " + monthList("VRORCAMENTO") + ") "
        "SELECT o.NRANOORCAOP, o.CDVERSORCAOP, f.CDFILIAL, o.CDDESPPREV, o.CDPRODUTO, o.NRPRODITEMORCAOP, " +
            monthList("VRORCAMENTO", "o.") + " FROM PRODITEMORCAOP o JOIN FILIAL f ON f.CDFILIAL IN (" + in + ")" +
            " WHERE o.NRANOORCAOP = ? AND o.CDVERSORCAOP = ? AND o.CDFILIAL = ? AND o.CDDESPPREV = ?",
        createParams);
    // The copies' totals are the sums of their new rows, not the origin's
    // stored totals.
    db_.execute(totals, destKey);
    return Variant("REP_OK");
  });
}

}  // namespace server
