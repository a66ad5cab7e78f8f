#pragma once
// SaveIds: the identities of the saves already committed, so that a save sent
// again (its reply lost to a cut connection, a restart, a proxy, a killed
// server) is answered with its first answer and not written twice.
//
// A client names each save with an id of its own choosing (the request's
// "save" member, doc/protocol.md). The id is recorded in table GRAVACAO in
// the save's own transaction, before the save writes: it exists exactly when
// the save's changes do, on the database, so that every server of a cluster
// and a restarted server know it. A refused save rolls its record back with
// its changes, so that sending it again runs it again.
//
// Ids are per operator (another operator's ids are never matched) and kept a
// day (kKeep), long enough for any client to send again; older ones are
// pruned by the saves themselves, at most once every kPruneEvery per process.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/Variant.h"
#include "server/Database.h"

namespace server::save_ids {

inline constexpr std::chrono::hours kKeep{24};
inline constexpr std::chrono::minutes kPruneEvery{10};
// The form of an id: 8 to 64 of [A-Za-z0-9_-].
bool validId(std::string_view id);

// A digest of what a save sends, so that an id sent again with other
// content is refused instead of answered with another save's answer.
std::uint64_t digest(std::string_view text, std::uint64_t seed = 14695981039346656037ull);

// Inside the save's writing transaction, before it writes. Records the id
// with `answer` (what the save answers once it commits) and returns nullopt;
// or, when the id was recorded by a committed save, returns that save's
// answer (the caller then writes nothing). On PostgreSQL a second server
// holding the same id waits here until the first commits or rolls back.
// Throws RpcError -32602 when the id was recorded with another digest, and
// DatabaseError.
std::optional<platform::data::Variant> claim(Database& db, const std::string& operatorCode, const std::string& id,
                                             std::uint64_t contentDigest, const platform::data::Variant& answer);

// Removes the ids recorded before `now - kKeep`. Throws DatabaseError.
void prune(Database& db, std::chrono::system_clock::time_point now);
// prune() when this process has not done so for kPruneEvery.
void pruneNowAndThen(Database& db);

}  // namespace server::save_ids
