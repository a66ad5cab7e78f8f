#pragma once
// CheckResultServ: reads the reply envelope every server method but
// setReplica returns: [status, message, payload] (the grammar and the
// statuses are in platform/protocol/Protocol.h).
//
// Status 0 (accepted): returns the payload. Any other status: with `raise`, throws
// ServerError(status, message) — message exactly as the server wrote it, or
// a general text when it wrote none; without `raise`, returns Null.
// A reply that is not such an envelope always throws ServerError
// (kInvalidReply, "Resposta inválida do servidor de aplicação").
// The last argument is accepted for the callers' form and not used.

#include "platform/data/Variant.h"

namespace services {

platform::data::Variant CheckResultServ(const platform::data::Variant& reply, bool raise = true, int = 0);

}  // namespace services
