#pragma once
// MethodArgs: the arguments of each rdmCalcOrcaOper method, typed, parsed
// and checked in one place. parse() takes the positional list (by-reference
// wrappers already removed) and the logged-in operator, and checks in the
// order of the list; it throws
//   - RpcError -32602 for a wrong count, a wrong type, a control character
//     in a code ("Argumento N (what) ..."), an unknown setReplica action;
//   - RpcError -32003 for an operator argument that is not the logged-in one;
//   - Refusal (status 1) for the business rules on the arguments alone: an
//     unknown operation or mode, a malformed year or version, no expense.
// Nothing here reads the database.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"
#include "server/SessionState.h"

namespace server {

using MethodArguments = std::vector<platform::data::Variant>;

// GetProdDesp(year, version, branch, branch name, item sequence, expense, operation)
struct GetProdDespArgs {
  static constexpr std::size_t kOperationArg = 6;
  BudgetItemKey key;      // branch normalised, expense trimmed; either may be empty
  std::string operation;  // "GET_CREATE" | "GET" | "ATUALIZA" | "REDEFINE"

  static GetProdDespArgs parse(const MethodArguments& args, const std::string& loggedOperator);
  // Whether a load with this operation writes (creates or resets rows).
  static bool writes(const std::string& operation);
};

// SetProdDesp(totals packet | " ", products, "N" | "S")
struct SetProdDespArgs {
  const platform::data::Packet* products = nullptr;  // in the argument list
  bool complete = false;                             // "S": the complete list of one item; "N": a change set

  static SetProdDespArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// What a client sends with a save beyond its arguments (the request's "save"
// member): the save's identity, so that a save sent again is answered once
// (SaveIds); and with "S", its change set, whose old values are the rows as
// it loaded or last saved them (rows it does not list it loaded as it sends
// them), so that the conflict check needs nothing remembered by the
// connection.
struct SaveOptions {
  std::string id;  // empty: none
  std::optional<platform::data::Packet> loaded;

  // Null: no options. Throws RpcError -32602 for a member of the wrong form.
  static SaveOptions parse(const nlohmann::json& member);
};

// GetReferencia(year, version, branch, expense, "O" | "R", reference year, reference version)
// The item shown (its branch and expense name the reference's rows) and its
// reference: a budget ("O", reference year and version) or actuals ("R",
// reference year; the version is not read).
struct ReferenciaArgs {
  BudgetItemKey key;  // branch normalised, expense trimmed; either may be empty
  bool actuals = false;
  std::string refYear;  // four digits
  std::int64_t refVersion = 0;

  static ReferenciaArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// getPesqFilial(code | "T", option)
struct PesqFilialArgs {
  bool all = false;    // "T": every branch
  std::string branch;  // else this one, normalised

  static PesqFilialArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// GetVersao(year, version, "T" | "")
struct GetVersaoArgs {
  std::string year;  // trimmed
  std::int64_t version = 0;
  bool all = false;  // "T": every version of the year

  static GetVersaoArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// GetMaiorVersao(year)
struct GetMaiorVersaoArgs {
  std::string year;  // four digits

  static GetMaiorVersaoArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// GetFilialOrigem(operator, option)
struct FilialOrigemArgs {
  static FilialOrigemArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// getVdFilialOigem(operator, code)
struct VdFilialOigemArgs {
  std::string branch;  // normalised

  static VdFilialOigemArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// GetListaFilial(operator, option, option, origin)
struct ListaFilialArgs {
  std::string origin;  // normalised

  static ListaFilialArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

// setReplica(origin, "T" | "0001,0003", "REPLICAR" | "DELETAR", year, version, expense, operator)
struct ReplicaArgs {
  std::string origin;      // normalised
  std::string list;        // as sent: "T" (blanks aside) or codes separated by commas
  bool replicate = false;  // "REPLICAR"; else "DELETAR"
  std::string year;        // four digits
  std::int64_t version = 0;
  std::string expense;  // trimmed, not empty

  static ReplicaArgs parse(const MethodArguments& args, const std::string& loggedOperator);
};

}  // namespace server
