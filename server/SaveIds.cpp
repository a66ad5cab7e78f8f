/*
 * Lets the primary key decide whether a save is new: claim() inserts first and reads the stored
 * row only when the insert added nothing. The digest is kept as fixed-width text, so comparing
 * contents is a string match. Pruning is paced by one atomic time shared by the process's threads.
 */
#include "server/SaveIds.h"

#include <atomic>
#include <cstdio>

#include "platform/data/JsonText.h"
#include "server/Audit.h"
#include "server/RpcError.h"

namespace server::save_ids {

namespace {

// Zero-padded to 16 digits plus the terminator, so 255 gives "00000000000000ff".
std::string digestText(std::uint64_t d) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d));
  return text;
}

std::atomic<std::int64_t> lastPrune{0};  // seconds since the epoch

}  // namespace

bool validId(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Passing one result as the next seed chains pieces: digest("b", digest("a")) equals digest("ab").
std::uint64_t digest(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;  // FNV-1a
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::optional<platform::data::Variant> claim(Database& db, const std::string& operatorCode, const std::string& id,
                                             std::uint64_t contentDigest, const platform::data::Variant& answer) {
  std::string answerText;
  platform::data::json_text::appendVariant(answerText, answer);
  const std::string mine = digestText(contentDigest);
  // One added row means the id was free; zero means the conflict clause skipped it.
  const std::int64_t added = db.execute(
      "INSERT INTO GRAVACAO (CDOPERADOR, IDGRAVACAO, DTGRAVACAO, DSCONTEUDO, DSRESPOSTA) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (CDOPERADOR, IDGRAVACAO) DO NOTHING",
      {operatorCode, id, audit::now(), mine, answerText});
  if (added == 1) return std::nullopt;
  const ResultSet rs = db.query("SELECT DSCONTEUDO, DSRESPOSTA FROM GRAVACAO WHERE CDOPERADOR = ? AND IDGRAVACAO = ?",
                                {operatorCode, id});
  if (rs.empty()) return std::nullopt;  // pruned between the two: nothing to answer from
  if (rs.rows[0][0].toString() != mine)
    throw RpcError(rpc_code::kInvalidParams,
                   "Identificador de gravação " + id + " já usado por outra gravação com outro conteúdo.");
  return platform::data::variantFromText(rs.rows[0][1].toString());
}

void pruneNowAndThen(Database& db) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::int64_t last = lastPrune.load();
  // `lastPrune` starts at 0, so the first call in a process passes this test.
  if (secs - last < std::chrono::duration_cast<std::chrono::seconds>(kPruneEvery).count()) return;
  // Of several threads that read the same `last`, one exchange succeeds and the others return
  // without pruning.
  if (!lastPrune.compare_exchange_strong(last, secs)) return;  // another save prunes now
  prune(db, now);
}

void prune(Database& db, std::chrono::system_clock::time_point now) {
  // The cutoff is compared as text, so stored times must keep a format that sorts chronologically.
  db.execute("DELETE FROM GRAVACAO WHERE DTGRAVACAO < ?", {audit::timeText(now - kKeep)});
}

}  // namespace server::save_ids
