#pragma once
// SessionState: what the server remembers of one client connection between
// its calls. Owned by the connection's RpcSession and handed to each call's
// rdmCalcOrcaOper; calls of one connection run one at a time, so it needs no
// lock of its own.

namespace server {

struct SessionState {};

}  // namespace server
