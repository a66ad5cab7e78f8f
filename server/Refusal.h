#pragma once
// Refusal: a business refusal or conflict of an rdmCalcOrcaOper method. It
// becomes the envelope [status, message, null] (setReplica: an RpcError)
// once the transaction it interrupts has been rolled back. Also the helpers
// that build the envelope every method but setReplica returns.

#include <string>
#include <utility>

#include "platform/data/Variant.h"
#include "platform/protocol/Protocol.h"

namespace server {

// The envelope's status: accepted, refused by a business rule, conflict with
// a change made by someone else, access denied (platform/protocol/Protocol.h).
using platform::protocol::envelope_status::kAccepted, platform::protocol::envelope_status::kRefused,
    platform::protocol::envelope_status::kConflict, platform::protocol::envelope_status::kDenied;

struct Refusal {
  int status;
  std::string message;
};

inline platform::data::Variant envelope(int status, std::string message, platform::data::Variant payload) {
  using platform::data::Variant;
  return Variant::array({Variant(status), Variant(std::move(message)), std::move(payload)});
}

inline platform::data::Variant accepted(platform::data::Variant payload) {
  return envelope(kAccepted, "", std::move(payload));
}

}  // namespace server
