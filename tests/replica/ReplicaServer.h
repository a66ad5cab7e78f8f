#pragma once
// The application server the dialog's tests play: the screen's loads (branch
// 0001 "Matriz" in the branch budget data), the registered branches 0001,
// 0012 and 00AB, an origin list of two, a destination list of three
// (0001, 0002, 0003), and setReplica answering "REP_OK".

#include <string>
#include <utility>
#include <vector>

#include "platform/data/Packet.h"
#include "platform/data/Variant.h"
#include "tests/support/ScriptedServer.h"

namespace replicatest {

platform::data::Variant Pkt(std::vector<platform::data::FieldDef> fields,
                            std::vector<platform::data::Row> rows = {});
// A branch packet (CDFILIAL, NMFILIAL) with these rows.
platform::data::Variant Filiais(const std::vector<std::pair<std::string, std::string>>& rows);
// Sets the handlers above on the server.
void ScriptReplicaServer(tests::support::ScriptedServer& server);

}  // namespace replicatest
