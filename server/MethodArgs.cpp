/*
 * Turns the positional arguments of each remote call into a typed struct, or throws before the
 * call can act on them. Each parser checks the argument count first, then reads the arguments
 * through text() or code(), and then checks what the values mean. A call of the wrong shape throws
 * RpcError, while most values that are well formed but not acceptable throw Refusal. Where a call
 * names its operator, requireOperator() compares it with the logged-in one. SaveOptions is read
 * from a JSON member instead of the argument list.
 */
#include "server/MethodArgs.h"

#include <cmath>

#include "platform/data/PacketCodec.h"
#include "server/CodeText.h"
#include "server/SaveIds.h"
#include "server/Refusal.h"
#include "server/RpcError.h"

namespace server {

using platform::data::Packet;
using platform::data::Variant;
using namespace code_text;

namespace {

using Args = MethodArguments;

// Callers count arguments from 1, so index 0 with "ano" reads "Argumento 1 (ano)".
std::string argumentName(std::size_t i, const char* what) {
  return "Argumento " + std::to_string(i + 1) + " (" + what + ")";
}

[[noreturn]] void controlInArgument(std::size_t i, const char* what) {
  throw RpcError(rpc_code::kInvalidParams, argumentName(i, what) + " contém caracteres de controle.");
}

// The parsers call this before anything else, so the fixed indexes they use afterwards lie within
// the list.
void requireCount(const Args& args, std::size_t n, const char* method) {
  if (args.size() != n)
    throw RpcError(rpc_code::kInvalidParams, std::string(method) + " espera " + std::to_string(n) +
                                                 " argumentos, recebeu " + std::to_string(args.size()) + ".");
}

// A text argument. Numbers are read as their decimal text, Null as "".
std::string text(const Args& args, std::size_t i, const char* what) {
  const Variant& v = args[i];
  // Types outside this list, packets among them, are refused rather than turned into some text
  // form.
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
std::string code(const Args& args, std::size_t i, const char* what) {
  // The text is returned as it came, blanks included; a parser that accepts blanks around a value
  // trims it itself.
  std::string s = text(args, i, what);
  if (hasControl(s)) controlInArgument(i, what);
  return s;
}

// The operator argument at `index`: -32602 for control characters, -32003
// unless it is the logged-in operator.
void requireOperator(const Args& args, std::size_t index, const std::string& loggedOperator) {
  const Variant& arg = args[index];
  if (arg.type() == Variant::Type::String && hasControl(arg.toString())) controlInArgument(index, "operador");
  // The type must be text too: the integer 12 is refused for operator "12", although text() would
  // read it as "12".
  if (arg.type() != Variant::Type::String || arg.toString() != loggedOperator)
    throw RpcError(rpc_code::kAccessDenied, "Acesso negado: o operador informado não é o operador conectado.");
}

// The length is compared as given, so " 2024" is refused unless the caller trimmed it first.
void checkYear(const std::string& year) {
  if (year.size() != 4 || !allDigits(year))
    throw Refusal{kRefused, "Ano inválido: " + code_text::quoted(year) + ". Informe o ano com quatro dígitos."};
}

std::int64_t checkVersion(const std::string& version) {
  const std::string v = trim(version);
  // At most nine digits are let through, so the largest value is 999999999 and stoll cannot
  // overflow. The message quotes the text as received, not the trimmed one.
  if (!allDigits(v) || v.size() > 9)
    throw Refusal{kRefused, "Versão inválida: " + code_text::quoted(version) + ". Informe um número inteiro."};
  return std::stoll(v);
}

}  // namespace

// Type and control-character errors come first, in argument order, then an unknown operation, then
// the year and the version. A call with several mistakes reports the first of these.
GetProdDespArgs GetProdDespArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 7, "GetProdDesp");
  const std::string yearText = code(args, 0, "ano");
  const std::string versionText = code(args, 1, "versão");
  const std::string branch = normaliseBranch(code(args, 2, "filial"));
  // These two arguments are checked for type only and their values dropped. They go through
  // text(), not code(), so control characters in them are accepted.
  text(args, 3, "nome da filial");
  text(args, 4, "sequência do item");
  const std::string expense = trim(code(args, 5, "despesa"));
  GetProdDespArgs out;
  out.operation = code(args, kOperationArg, "operação");
  if (out.operation != "GET" && !writes(out.operation))
    throw Refusal{kRefused, "Operação desconhecida: " + code_text::quoted(out.operation) + "."};
  checkYear(yearText);
  out.key = BudgetItemKey{yearText, checkVersion(versionText), branch, expense};
  return out;
}

// parse() accepts "GET" and exactly the operations listed here, so a new writing operation added
// here is accepted there as well. GET_CREATE counts as a write despite its prefix.
bool GetProdDespArgs::writes(const std::string& operation) {
  return operation == "GET_CREATE" || operation == "ATUALIZA" || operation == "REDEFINE";
}

ReferenciaArgs ReferenciaArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 7, "GetReferencia");
  const std::string yearText = code(args, 0, "ano");
  const std::string versionText = code(args, 1, "versão");
  const std::string branch = normaliseBranch(code(args, 2, "filial"));
  const std::string expense = trim(code(args, 3, "despesa"));
  const std::string kind = code(args, 4, "tipo da referência");
  const std::string refYear = trim(code(args, 5, "ano da referência"));
  const std::string refVersion = code(args, 6, "versão da referência");
  // Compared exactly, without trimming or change of case: "r" or "R " is refused.
  if (kind != "O" && kind != "R")
    throw Refusal{kRefused, "Tipo de referência desconhecido: " + code_text::quoted(kind) + "."};
  checkYear(yearText);
  ReferenciaArgs out;
  out.key = BudgetItemKey{yearText, checkVersion(versionText), branch, expense};
  out.actuals = kind == "R";
  checkYear(refYear);
  out.refYear = refYear;
  // The version matters for kind "O" alone. With "R" it must still be text without control
  // characters, but "abc" passes and refVersion keeps its initial value.
  if (!out.actuals) out.refVersion = checkVersion(refVersion);
  return out;
}

SaveOptions SaveOptions::parse(const nlohmann::json& member) {
  namespace protocol = platform::protocol;
  SaveOptions out;
  // A null member means that no options were given, and the defaults are returned.
  if (member.is_null()) return out;
  auto wrong = [](const std::string& why) {
    return RpcError(rpc_code::kInvalidParams, "Membro \"save\" inválido: " + why);
  };
  if (!member.is_object()) throw wrong("deve ser um objeto.");
  const auto id = member.find(protocol::kSaveIdMember);
  if (id != member.end()) {
    // An id that is present must be a valid string, so a null id is refused, whereas a null
    // "loaded" below counts as absent.
    if (!id->is_string() || !save_ids::validId(id->get_ref<const std::string&>()))
      throw wrong("o id deve ter de 8 a 64 letras, dígitos, '-' ou '_'.");
    out.id = id->get<std::string>();
  }
  const auto loaded = member.find(protocol::kSaveLoadedMember);
  if (loaded != member.end() && !loaded->is_null()) {
    Variant v;
    try {
      v = platform::data::variantFromJson(*loaded);
    } catch (const std::exception& e) {
      // A decoding failure is rethrown as invalid parameters, so the caller learns which member
      // was wrong.
      throw wrong(std::string("loaded: ") + e.what());
    }
    // isPacket() is tested first, since asPacket() is meant for a value that holds a packet.
    if (!v.isPacket() || !v.asPacket().isDelta) throw wrong("loaded deve ser um pacote de alterações.");
    out.loaded = v.asPacket();
  }
  return out;
}

// Mode "N" takes a packet of changes and mode "S" the complete list; a packet of the other kind is
// refused, so changes are not taken for a full list or the reverse.
SetProdDespArgs SetProdDespArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 3, "SetProdDesp");
  const Variant& productsArg = args[1];
  const std::string mode = code(args, 2, "modo");
  if (mode != "N" && mode != "S")
    throw Refusal{kRefused, "Modo de gravação desconhecido: " + code_text::quoted(mode) + "."};
  if (!productsArg.isPacket())
    throw RpcError(rpc_code::kInvalidParams, "Argumento 2 (produtos) deve ser um pacote de dados.");
  SetProdDespArgs out;
  // Points at the packet inside args instead of copying it, so args must outlive the result.
  out.products = &productsArg.asPacket();
  out.complete = mode == "S";
  if (!out.complete) {
    if (!out.products->isDelta)
      throw RpcError(rpc_code::kInvalidParams, "No modo \"N\" o argumento 2 deve ser um pacote de alterações.");
    // Mode "N" returns before the totals are looked at, so argument 1 may hold anything there.
    return out;
  }
  if (out.products->isDelta)
    throw RpcError(rpc_code::kInvalidParams, "No modo \"S\" o argumento 2 deve ser a lista completa de produtos.");
  // In mode "S" the totals may be a packet or blank text; Null is refused, because its type is not
  // String.
  if (!args[0].isPacket() && !(args[0].type() == Variant::Type::String && trim(args[0].toString()).empty()))
    throw RpcError(rpc_code::kInvalidParams, "Argumento 1 (totais) deve ser um pacote de dados.");
  return out;
}

PesqFilialArgs PesqFilialArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 2, "getPesqFilial");
  const std::string branch = code(args, 0, "filial");
  code(args, 1, "opção");
  PesqFilialArgs out;
  // "T" is tested on the raw text, before normaliseBranch() could change it. When it matches,
  // branch stays unset and all must be consulted first.
  out.all = branch == "T";
  if (!out.all) out.branch = normaliseBranch(branch);
  return out;
}

GetVersaoArgs GetVersaoArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 3, "GetVersao");
  GetVersaoArgs out;
  out.year = trim(code(args, 0, "ano"));
  const Variant& v = args[1];
  // A float version must be a whole number inside the 64-bit range: the
  // conversion of one outside it is undefined.
  constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
  // Checked apart from code(), which would turn numbers into text and lose the type that the
  // branches below choose by.
  if (v.type() == Variant::Type::String && hasControl(v.toString())) controlInArgument(1, "versão");
  if (v.type() == Variant::Type::Integer) {
    out.version = v.toInt();
  } else if (v.type() == Variant::Type::Float && std::isfinite(v.toFloat()) &&
             v.toFloat() == std::floor(v.toFloat()) && v.toFloat() >= -kInt64Limit && v.toFloat() < kInt64Limit) {
    // The lower bound is included and the upper is not, because -2^63 fits in 64 bits and 2^63
    // does not. So 3.0 gives 3, while 3.5 and 1e19 are refused.
    out.version = static_cast<std::int64_t>(v.toFloat());
  } else if (v.type() == Variant::Type::String && allDigits(trim(v.toString())) && trim(v.toString()).size() < 10) {
    // Fewer than ten digits keeps stoll within range. Text with a sign is not all digits, so "-1"
    // is refused although the integer -1 is accepted.
    out.version = std::stoll(trim(v.toString()));
  } else {
    throw RpcError(rpc_code::kInvalidParams, "Argumento 2 (versão) deve ser um número inteiro.");
  }
  out.all = code(args, 2, "opção") == "T";
  return out;
}

GetMaiorVersaoArgs GetMaiorVersaoArgs::parse(const Args& args, const std::string&) {
  requireCount(args, 1, "GetMaiorVersao");
  GetMaiorVersaoArgs out;
  out.year = trim(code(args, 0, "ano"));
  // The year was trimmed above, so " 2024 " is accepted here, unlike in GetProdDesp.
  checkYear(out.year);
  return out;
}

FilialOrigemArgs FilialOrigemArgs::parse(const Args& args, const std::string& loggedOperator) {
  requireCount(args, 2, "GetFilialOrigem");
  requireOperator(args, 0, loggedOperator);
  // The option must be well formed, but its value has no effect on the result.
  code(args, 1, "opção");
  return {};
}

VdFilialOigemArgs VdFilialOigemArgs::parse(const Args& args, const std::string& loggedOperator) {
  requireCount(args, 2, "getVdFilialOigem");
  requireOperator(args, 0, loggedOperator);
  return {normaliseBranch(code(args, 1, "filial"))};
}

ListaFilialArgs ListaFilialArgs::parse(const Args& args, const std::string& loggedOperator) {
  requireCount(args, 4, "GetListaFilial");
  requireOperator(args, 0, loggedOperator);
  // Both options are checked as codes and then dropped; the result carries the branch alone.
  code(args, 1, "opção");
  code(args, 2, "opção");
  return {normaliseBranch(code(args, 3, "filial de origem"))};
}

ReplicaArgs ReplicaArgs::parse(const Args& args, const std::string& loggedOperator) {
  requireCount(args, 7, "setReplica");
  ReplicaArgs out;
  out.origin = normaliseBranch(code(args, 0, "filial de origem"));
  // The list is kept as one text and not split or checked item by item here.
  out.list = code(args, 1, "lista de filiais");
  const std::string action = code(args, 2, "ação");
  out.year = trim(code(args, 3, "ano"));
  const std::string versionText = code(args, 4, "versão");
  out.expense = trim(code(args, 5, "despesa"));
  // Runs before the action, year, version and expense are judged, so another operator's name gets
  // access denied whatever those values are.
  requireOperator(args, 6, loggedOperator);
  if (action != "REPLICAR" && action != "DELETAR")
    throw RpcError(rpc_code::kInvalidParams, "Ação desconhecida: " + code_text::quoted(action) + ".");
  checkYear(out.year);
  out.version = checkVersion(versionText);
  // An empty or blank expense is refused here, after the trim above; the other parsers that read
  // an expense let it through.
  if (out.expense.empty()) throw Refusal{kRefused, "Despesa deve ser informada."};
  out.replicate = action == "REPLICAR";
  return out;
}

}  // namespace server
