#pragma once
// The replication dialog's server, as its tests script it: the screen's load
// answers no products, a totals row of zeros and the branch budget data of
// branch 0001 "Matriz" (expense 101); the latest version is 3; registered
// branches 0001 "Matriz", 0012 "Filial Doze", 00AB "Filial AB"; the origin
// list holds 0001 and 0012; the destination list 0001, 0002, 0003; setReplica
// answers "REP_OK". Shared by the tests that drive the dialog directly and
// the ones that drive brv-host from outside.

#include "tests/support/ScriptedServer.h"

namespace tests::support {

// Sets the answers above on the server; a test may replace any of them.
void ResponderMetodosDoDialogo(ScriptedServer& server);

}  // namespace tests::support
