#pragma once
// BudgetItems: the budget items a browser's start page offers for the
// embedded screen, and what brv-host needs to open one, as the application
// server gives them to a logged-in operator: the latest version of the
// year (GetMaiorVersao), the operator's branches in it (GetFilialOrigem),
// and an item's status and sequence (GetProdDesp). The gateway's login and
// `brv-web --list-items` (scripts/run.sh) ask through these same calls.
//
// Replies are read with the shared packet decoder and envelope check
// (PacketCodec, services::CheckResultServ): a refused or malformed reply
// throws.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform::net {
class JsonRpcClient;
}

namespace web {

struct WebOptions;

// The server object the budget screens log in to.
inline constexpr const char* kBudgetServerName = "brv10000.rdmCalcOrcaOper";

// A budget item the embedded screen may open.
struct BudgetItem {
  std::string branch, name, year, version, expense;
};

// The latest version of `year` ("1" when the server names none).
std::string LatestVersion(platform::net::JsonRpcClient& client, const std::string& year);

// The operator's branches as budget items of `year`, `version` and `expense`.
std::vector<BudgetItem> BranchItems(platform::net::JsonRpcClient& client, const std::string& operatorCode,
                                    const std::string& year, const std::string& version, const std::string& expense);

struct ItemDetails {
  std::string status, sequence;
  bool hasProducts = false;
};

// The status and sequence of one item; nullopt when the server has no such
// item or does not answer.
std::optional<ItemDetails> DetailsOf(platform::net::JsonRpcClient& client, const BudgetItem& item);

// The items of `operatorCode` (logged in on `client`) in the latest version
// of `year`, one line each, its fields and details apart by tabs:
//   branch name year version expense status sequence products(0|1)
// (an item the server gives no details of has neither status nor sequence).
void ListItems(platform::net::JsonRpcClient& client, const std::string& operatorCode, const std::string& year,
               const std::string& expense, std::ostream& out);

// `brv-web --list-items`: logs in to the server of `options` as brv-host
// does (BRV_OPERATOR, BRV_PASSWORD_FILE) and lists that operator's items
// of the options' year and expense type, as the start page would offer
// them. Exit status: 0 listed, 1 refused or no server, 2 no operator or
// password given.
int ListItemsCommand(const WebOptions& options, std::ostream& out, std::ostream& err);

}  // namespace web
