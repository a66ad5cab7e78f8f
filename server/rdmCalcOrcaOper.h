#pragma once
// rdmCalcOrcaOper: the remote data module of the budget calculation server,
// "brv10000.rdmCalcOrcaOper". One instance serves one call for one logged-in
// operator on one database connection.
//
// Every method but setReplica returns the envelope [status, message, payload]
// (status 0 accepted, 1 refused by a business rule, 2 conflict with a change
// made by someone else, 3 access denied); setReplica returns "REP_OK",
// "DEL_OK" or "ORIGEM_VAZIA" and reports refusals as RpcError.
//
// Argument lists (positional, by-reference wrappers already removed):
//   GetProdDesp(year, version, branch, branch name, item sequence, expense,
//               "GET_CREATE" | "GET" | "ATUALIZA" | "REDEFINE")
//       -> [products, totals (one row), branch budget data (0 or 1 row)]
//   SetProdDesp(totals packet | " ", products, "N" | "S")
//       "N": products is a change set, applied whole or not at all;
//       "S": products is the complete list of one budget item.
//   getPesqFilial(code | "T", "T")              -> CDFILIAL, NMFILIAL
//   GetVersao(year, version, "T" | "")          -> CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC,
//                                                  DATAINI, DATAFIN
//   GetMaiorVersao(year)                        -> CDVERSAOORCA, NRMESINIVERORC
//   GetFilialOrigem(operator, "T")              -> the operator's branches
//   getVdFilialOigem(operator, code)            -> that branch, if the operator has it
//   GetListaFilial(operator, "T", "T", origin)  -> IDMARCADO, CDFILIAL, NMFILIAL
//   setReplica(origin, "T" | "0001,0003", "REPLICAR" | "DELETAR", year, version,
//              expense, operator)
//   GetReferencia(year, version, branch, expense, "O" | "R", reference year,
//                 reference version)         -> CDPRODUTO, VRREFJAN..VRREFDEZ: the rows of
//                                               the budget item (reference year, version,
//                                               branch, expense) for "O", the actuals of
//                                               the reference year for "R"; only read
//
// Every statement is parameterised; the `operator` arguments must name the
// logged-in operator (else RpcError -32003). Code arguments (year, version,
// branch codes and lists, expense, operation, mode, action, options,
// operator) and the key fields of product packets never hold control
// characters (U+0000..U+001F, U+007F): RpcError -32602 naming the argument.
//
// Every write of product rows also keeps the stored totals of each item it
// touched (ITEMORCAMENTO.VRTOTALJAN..DEZ) the sums of the item's rows, in the
// same transaction: moved by the difference it made, in whole cents
// (ProductRowsSql.h), never summed again. Writes of an old version (not the year's latest) and of
// closed items are refused.
//
// The methods, their argument checks (MethodArgs), their statements on
// product rows and totals (ProductRowsSql) and their reply rows (RowBuilder)
// are split by concern: rdmCalcOrcaOper.cpp (the method table, shared
// checks), rdmCalcOrcaOperLookups.cpp, rdmCalcOrcaOperLoads.cpp,
// rdmCalcOrcaOperSaves.cpp, rdmCalcOrcaOperReplica.cpp,
// rdmCalcOrcaOperReference.cpp.
//
// Saves sent again: a save that carries an id (SaveOptions) is written once;
// the same id again gets the first answer (SaveIds).
//
// Conflicts of a complete-list save ("S"): it refuses with status 2, and
// writes nothing, when a row it would change is no longer as its sender
// loaded it. The sender says so itself with its change set (SaveOptions'
// `loaded`), which holds for any connection and any server. A sender that
// does not is checked against the session's memory (SessionState): each load
// remembers the rows it returned, each save of this connection that succeeds
// updates the rows it wrote; an item the connection has not loaded is saved
// as sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Variant.h"
#include "server/Database.h"
#include "server/LoadPlans.h"
#include "server/MemoryBudget.h"
#include "server/MethodArgs.h"
#include "server/SessionState.h"

namespace server {

class rdmCalcOrcaOper {
 public:
  using Args = MethodArguments;
  using Variant = platform::data::Variant;

  static constexpr const char* kServerName = "brv10000.rdmCalcOrcaOper";
  static constexpr double kMaxValue = 999999999.0;
  // What a write changed an item's twelve totals by, in whole cents.
  using Cents = std::array<std::int64_t, 12>;

  // Whether a call takes the write lock (and runs on the writers' threads).
  enum class Writes {
    Never,
    Always,
    ByOperation,  // when operationWrites(its argument at operationArg)
  };
  // How a business refusal is answered.
  enum class Refusals {
    Envelope,  // [status, message, null]
    Error,     // RpcError -32003 (access denied) or -32010
  };
  // One entry of the method table: the one list of the methods, from which
  // the known-method check, the dispatch and the writer classing come.
  struct Method {
    std::string_view name;
    Variant (*run)(rdmCalcOrcaOper& module, const Args& args);
    Writes writes = Writes::Never;
    Refusals refusals = Refusals::Envelope;
    std::size_t operationArg = 0;
    bool (*operationWrites)(const std::string& operation) = nullptr;
    // For a method whose reply is large: appends the accepted reply's JSON
    // text as it reads the rows, instead of building its value.
    void (*write)(rdmCalcOrcaOper& module, const Args& args, std::string& out) = nullptr;
    // The method checks that its operator is still active itself, inside
    // its own transaction (no read transaction of its own for the check).
    bool checksOperator = false;
  };

  rdmCalcOrcaOper(Database& db, std::string loggedOperator, SessionState& session);

  // The table entry of a method, or nullptr for an unknown name.
  static const Method* findMethod(std::string_view method);
  static bool hasMethod(const std::string& method) { return findMethod(method) != nullptr; }
  // Runs a method by name. An operator disabled since its login gets
  // RpcError -32002 (the session then ends). Throws RpcError (unknown method, wrong argument
  // count or types, access denied, setReplica refusals) and DatabaseError.
  Variant call(const std::string& method, const Args& args);
  // The same, the value appended to `out` as JSON text (written straight
  // from the rows by the methods that can). Returns the envelope's status,
  // or -1 for a value that is no envelope (setReplica). On a throw, `out`
  // may hold part of a reply.
  int callInto(const std::string& method, const Args& args, std::string& out);

  // Where a long reply's text goes while callInto writes it: once `out`
  // holds at least `pieceBytes`, `sink` is called to take it (and leaves
  // `out` empty); it throws to stop the writer. Once a piece has gone, a
  // refusal can no longer be answered: it is thrown on as a failure.
  using PieceSink = std::function<void(std::string& out)>;
  void streamPieces(PieceSink sink, std::size_t pieceBytes) {
    sink_ = std::move(sink);
    pieceBytes_ = pieceBytes;
  }
  // Where the text of a reply held while it waits for its turn (the later
  // parts of a large load) is charged; none when null.
  void chargeHeldTo(MemoryBudget* budget) { heldBudget_ = budget; }

  // The methods on their checked arguments; a business refusal is thrown as
  // a Refusal, which call() answers.
  Variant GetProdDesp(const GetProdDespArgs& args);
  void writeProdDesp(const GetProdDespArgs& args, std::string& out);
  Variant SetProdDesp(const SetProdDespArgs& args);
  Variant getPesqFilial(const PesqFilialArgs& args);
  Variant GetVersao(const GetVersaoArgs& args);
  Variant GetMaiorVersao(const GetMaiorVersaoArgs& args);
  Variant GetFilialOrigem(const FilialOrigemArgs& args);
  Variant getVdFilialOigem(const VdFilialOigemArgs& args);
  Variant GetListaFilial(const ListaFilialArgs& args);
  Variant setReplica(const ReplicaArgs& args);
  Variant GetReferencia(const ReferenciaArgs& args);
  void writeReferencia(const ReferenciaArgs& args, std::string& out);

  // A branch code in the form the server keeps it: blanks trimmed, letters
  // upper case, one to three digits padded with zeros to four ("1" -> "0001").
  static std::string normaliseBranch(const std::string& code);

  const std::string& loggedOperator() const { return operator_; }

  // What the request sends with a save beyond its arguments; it must
  // outlive the call. Only SetProdDesp reads it.
  void useSave(const SaveOptions* save) { save_ = save; }

 private:
  using ItemKey = BudgetItemKey;
  struct Item {
    std::int64_t sequence = 0;
    std::string status;
  };

  bool branchExists(const std::string& branch);
  bool hasRight(const std::string& branch);
  // How a writing transaction holds the item it read, until its end (on
  // SQLite the transaction already excludes every other writer):
  //   Yes:    against every other writer of the item;
  //   Rows:   against the writers that hold it with Yes (and its removal),
  //           while other savers of single rows may hold it the same way;
  //   Totals: against the other writers of its totals and its state; taken
  //           by a holder of Rows after its rows are written, for as short
  //           a time as its totals' update and the commit take.
  enum class Lock { No, Yes, Rows, Totals };
  // Loads the item, held as `lock` says. False if absent.
  bool findItem(const ItemKey& key, Item& item, Lock lock);
  std::string itemQuery(Lock lock) const;
  // Loads the item held with Totals and moves its totals by `diff` (the
  // cents its rows changed by), in one round trip. False if absent; for an item
  // absent or closed, the caller's refusal rolls the totals back.
  // `thenCommit`: the transaction's commit goes in the same round trip and
  // runs only for an item still open (else the closed item's refusal is
  // thrown, nothing kept); the caller must have held the item with Rows.
  // `read`: the item as this transaction read it with Rows; on SQLite, whose
  // writing transaction holds the whole file from its start, it still
  // holds, and is not read again.
  bool holdItemForTotals(const ItemKey& key, Item& item, const Cents& diff, bool thenCommit = false,
                         const Item* read = nullptr);
  // Throws the refusal for a branch the operator has no right on (absent or
  // denied).
  [[noreturn]] void refuseBranch(const std::string& branch);
  // Loads the item to write, held as `lock` says, after the operator's right
  // on its branch; throws the refusals of requireBranchAccess and of
  // requireWritable, in that order; false if the item is absent. The checks
  // go in one round trip.
  bool findWritableItem(const ItemKey& key, Item& item, Lock lock);
  std::int64_t latestVersion(const std::string& year);
  // Throws the refusal for a version that is not `latest`.
  void refuseOldVersion(const std::string& year, std::int64_t version, std::int64_t latest);
  // Throws the refusal for a version that is not the year's latest.
  void requireLatestVersion(const std::string& year, std::int64_t version);
  // Throws the refusal for a closed item.
  void requireOpen(const Item& item);
  // Throws the refusal for a closed item or a version that is not the latest.
  void requireWritable(const ItemKey& key, const Item& item);
  void requireBranchAccess(const std::string& branch);
  // One zero row for every product of the expense type that the item lacks;
  // `operation` names the load in the audit record.
  void createZeroRows(const ItemKey& key, const std::string& operation);
  // Every row of the item, each one audited with its values.
  void deleteRows(const ItemKey& key, const std::string& operation);
  // Steps of writeProdDesp (rdmCalcOrcaOperLoads.cpp): the reply being
  // written, the item readied for the load, its rows read into the reply.
  struct ProductsReply;
  bool prepareLoad(const ItemKey& key, const std::string& operation, Item& item);
  void readProducts(const ItemKey& key, ProductsReply& reply);
  bool readInParts(const SqlParams& k, LoadPlans::Plan& plan, ProductsReply& reply);
  std::string loadPlanKey(const ItemKey& key) const;
  // Ends the call when the logged-in operator was disabled since its login.
  void requireActiveOperator();
  // The stored totals of the item moved by `diff`, or set to 0 (its rows
  // are all 0).
  void addToTotals(const ItemKey& key, const Cents& diff);
  void zeroTotals(const ItemKey& key);
  Variant setChanges(const platform::data::Packet& delta);
  // The write of a change set in its transaction (rdmCalcOrcaOperSaves.cpp).
  struct ChangeWriter;
  Variant setComplete(const platform::data::Packet& products);
  // The write of a complete list in its transaction (rdmCalcOrcaOperSaves.cpp).
  struct CompleteWriter;
  // The digest of a save as SaveIds records it: its mode and what it sends.
  std::uint64_t saveDigest(const platform::data::Packet& products, bool complete) const;
  // At the start of a save's transaction: the first answer when the save's
  // id was committed before, else nullopt (the id is now recorded).
  std::optional<Variant> claimSave(std::uint64_t digest);
  std::vector<std::string> replicaDestinations(const std::string& origin, const std::string& list, bool replicate);
  // Hands `out` to the piece sink once it holds a piece's worth.
  void offerPiece(std::string& out) {
    if (sink_ && out.size() >= pieceBytes_) {
      sink_(out);
      piecesSent_ = true;
    }
  }

  Database& db_;
  std::string operator_;
  SessionState& session_;
  const SaveOptions* save_ = nullptr;
  PieceSink sink_;
  std::size_t pieceBytes_ = 0;
  bool piecesSent_ = false;
  MemoryBudget* heldBudget_ = nullptr;
};

}  // namespace server
