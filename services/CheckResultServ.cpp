/*
 * Unpacks the server's reply envelope of status, message and payload. An accepted status yields
 * the payload; any other becomes a ServerError or, when raise is false, Null. A malformed envelope
 * throws whatever raise says.
 */
#include "services/CheckResultServ.h"

#include <cmath>
#include <cstdint>

#include "platform/protocol/Protocol.h"
#include "services/ServerError.h"

namespace services {

using platform::data::Variant;
namespace protocol = platform::protocol;

namespace {

// An empty string counts as blank.
bool IsBlank(const std::string& s) {
  for (unsigned char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

Variant CheckResultServ(const Variant& reply, bool raise, int) {
  const ServerError invalid(ServerError::kInvalidReply, "Resposta inválida do servidor de aplicação");
  if (!reply.isArray() || reply.size() != protocol::kEnvelopeSize) throw invalid;
  const Variant& status = reply[protocol::kEnvelopeStatus];
  const Variant& message = reply[protocol::kEnvelopeMessage];
  std::int64_t code = 0;
  if (status.type() == Variant::Type::Integer) {
    // A status may also arrive as a floating-point number, accepted only when whole and below 1e9
    // in size: 3.0 is read as 3, while 3.5 is invalid. The finite check comes first to exclude NaN
    // and infinity.
    code = status.toInt();
  } else if (status.type() == Variant::Type::Float && std::isfinite(status.toFloat()) &&
             std::trunc(status.toFloat()) == status.toFloat() && std::fabs(status.toFloat()) < 1e9) {
    code = static_cast<std::int64_t>(status.toFloat());
  } else {
    throw invalid;
  }
  // ServerError takes an int, so 2147483648 is rejected here rather than cut down by the cast
  // below.
  if (code < INT32_MIN || code > INT32_MAX) throw invalid;
  if (!message.isNull() && message.type() != Variant::Type::String) throw invalid;
  if (code == protocol::envelope_status::kAccepted) return reply[protocol::kEnvelopePayload];
  if (!raise) return Variant();
  std::string text = message.toString();
  // A refusal without readable text still shows its code, such as "(situação 7)".
  if (IsBlank(text)) text = "O servidor de aplicação recusou a operação (situação " + std::to_string(code) + ")";
  throw ServerError(static_cast<int>(code), text);
}

}  // namespace services
