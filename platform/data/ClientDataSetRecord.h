#pragma once
// The change-log record of ClientDataSet, shared by the files that implement
// it (ClientDataSet.cpp: fields, states, navigation, editing;
// ClientDataSetPackets.cpp: loading, Data, Delta and the change log). Not
// part of the interface: only those files include it.

#include <cstdint>

#include "platform/data/ClientDataSet.h"

namespace platform::data {

struct ClientDataSet::LogEntry {
  enum class Kind { Inserted, Modified, Deleted };
  Kind kind = Kind::Modified;
  std::uint64_t seq = 0;   // order of the row's first change
  Row original;            // Modified, Deleted: the row as loaded or merged
  std::uint32_t slot = 0;  // Inserted, Modified: where the live row is stored
};

}  // namespace platform::data
