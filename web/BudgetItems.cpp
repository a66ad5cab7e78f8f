/*
 * Asks the application server for the budget items an operator may open and writes them as
 * tab-separated lines. Each query goes through Call, which yields a checked payload, and the
 * packet helpers then reduce its cells to text. The version is found first because the items carry
 * it, and the details of each item are asked for with the item's own fields. The command wraps
 * this in a login and turns failures into exit codes.
 */
#include "web/BudgetItems.h"

#include <nlohmann/json.hpp>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"
#include "platform/net/JsonRpcClient.h"
#include "services/CheckResultServ.h"
#include "services/Settings.h"
#include "web/SessionStore.h"
#include "web/WebOptions.h"

namespace web {

namespace {

using nlohmann::json;
using platform::data::Packet;
using platform::data::Row;
using platform::data::Variant;

// The payload of an accepted reply to `method`.
Variant Call(platform::net::JsonRpcClient& client, const std::string& method, const json& params) {
  // A reply without a value throws here, so callers only handle a payload that passed the check.
  auto result = client.CallValue(method, params);
  if (!result.hasValue) throw std::runtime_error("no value");
  return services::CheckResultServ(result.value, true, 0);
}

// The packet of a payload that is one, or the first of an array of them;
// none otherwise. Points into `payload`.
const Packet* PacketOf(const Variant& payload) {
  // `v` refers into the caller's payload, so that payload must outlive the returned pointer. This
  // is why callers keep it in a named local.
  const Variant& v = payload.isArray() && payload.size() > 0 ? payload[0] : payload;
  return v.isPacket() ? &v.asPacket() : nullptr;
}

// A cell as the start page shows it: a text as it is, a number as a whole
// number, anything else (or a field the packet lacks) as "".
std::string CellText(const Packet& packet, const Row& row, const char* field) {
  const int index = packet.fieldIndex(field);
  // A row may be shorter than the packet's field list, so the index is checked against the row as
  // well.
  if (index < 0 || static_cast<std::size_t>(index) >= row.size()) return "";
  const Variant& cell = row[static_cast<std::size_t>(index)];
  if (const std::string* text = cell.stringIf()) return *text;
  if (cell.type() == Variant::Type::Integer) return std::to_string(cell.toInt());
  // The cast drops the fraction: 3.9 gives "3".
  if (cell.type() == Variant::Type::Float) return std::to_string(static_cast<long long>(cell.toFloat()));
  return "";
}

}  // namespace

std::string LatestVersion(platform::net::JsonRpcClient& client, const std::string& year) {
  std::string version = "1";
  const Variant payload = Call(client, "GetMaiorVersao", json::array({year}));
  // Each row overwrites the version, so the last one wins. The "1" stays when there is no packet,
  // no such field or no row.
  if (const Packet* p = PacketOf(payload))
    if (p->fieldIndex("CDVERSAOORCA") >= 0)
      for (const Row& row : p->rows) version = CellText(*p, row, "CDVERSAOORCA");
  return version;
}

std::vector<BudgetItem> BranchItems(platform::net::JsonRpcClient& client, const std::string& operatorCode,
                                    const std::string& year, const std::string& version, const std::string& expense) {
  std::vector<BudgetItem> items;
  const Variant payload = Call(client, "GetFilialOrigem", json::array({operatorCode, "T"}));
  // Only the branch code and name come from the reply; year, version and expense are the caller's,
  // repeated in each item. No packet gives an empty list.
  if (const Packet* p = PacketOf(payload))
    for (const Row& row : p->rows)
      items.push_back(
          BudgetItem{CellText(*p, row, "CDFILIAL"), CellText(*p, row, "NMFILIAL"), year, version, expense});
  return items;
}

std::optional<ItemDetails> DetailsOf(platform::net::JsonRpcClient& client, const BudgetItem& item) {
  try {
    const Variant payload =
        Call(client, "GetProdDesp",
             json::array({item.year, item.version, item.branch, item.name, "", item.expense, "GET"}));
    // Element 2 must be a packet with a row, since the status is read from it. Element 0 is
    // optional: without product rows the sequence is "1" and hasProducts is false.
    if (!payload.isArray() || payload.size() < 3 || !payload[2].isPacket()) return std::nullopt;
    const Packet& data = payload[2].asPacket();
    if (data.rows.empty()) return std::nullopt;
    const Packet* products =
        payload[0].isPacket() && !payload[0].asPacket().rows.empty() ? &payload[0].asPacket() : nullptr;
    return ItemDetails{CellText(data, data.rows[0], "IDITEMORCAMENTO"),
                       products ? CellText(*products, products->rows[0], "NRSEQITEMORCA") : std::string("1"),
                       products != nullptr};
  } catch (const std::exception&) {
    // A failure counts as no details, so one refused item does not end the listing in ListItems.
    return std::nullopt;
  }
}

void ListItems(platform::net::JsonRpcClient& client, const std::string& operatorCode, const std::string& year,
               const std::string& expense, std::ostream& out) {
  const std::string version = LatestVersion(client, year);
  // One further request is made per item. An item without details still gets its line, with two
  // empty columns and a 0, so the column count stays the same.
  for (const BudgetItem& item : BranchItems(client, operatorCode, year, version, expense)) {
    const auto details = DetailsOf(client, item);
    out << item.branch << '\t' << item.name << '\t' << item.year << '\t' << item.version << '\t' << item.expense
        << '\t' << (details ? details->status : "") << '\t' << (details ? details->sequence : "") << '\t'
        << (details && details->hasProducts ? 1 : 0) << '\n';
  }
}

int ListItemsCommand(const WebOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const auto& settings = services::Settings::Instance();
    const std::string op = settings.Operator();
    std::string password = settings.Password();
    if (op.empty() || password.empty()) {
      // The password may be filled even though the operator is missing, so it is wiped here too.
      Wipe(password);
      err << "brv-web: --list-items logs in as BRV_OPERATOR with the password in BRV_PASSWORD_FILE\n";
      return 2;
    }
    platform::net::JsonRpcClient client;
    platform::net::ConnectOptions co;
    co.tls = options.serverTls;
    co.caFile = options.serverTlsCa;
    co.readTimeout = std::chrono::seconds(30);
    // The inner try exists only for the password: it is wiped before the exception travels on to
    // the handlers that choose the exit code.
    try {
      client.Connect(options.serverHost, options.serverPort, co);
      client.Login(kBudgetServerName, op, password);
    } catch (...) {
      Wipe(password);
      throw;
    }
    // Login is the last use of the password, so it is wiped before the listing, which can take
    // many requests.
    Wipe(password);
    ListItems(client, op, options.year, options.expense, out);
    client.Close();
    return 0;
  } catch (const services::SettingsError& e) {
    // Settings errors share status 2 with a missing operator or password, so a caller can tell
    // them from a failed connection or request, which gives 1.
    err << "brv-web: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    err << "brv-web: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace web
