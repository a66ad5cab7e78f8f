#pragma once
// ServerError: the application server refused an operation (a non-zero
// status in its reply envelope) or sent a reply the client cannot read.
// what() is the server's message exactly, as the user is to see it.

#include <stdexcept>
#include <string>

namespace services {

class ServerError : public std::runtime_error {
 public:
  // Status of a reply that is not an envelope at all.
  static constexpr int kInvalidReply = -1;

  ServerError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  // 1 business rule, 2 conflict, 3 access denied; kInvalidReply.
  int Status() const { return status_; }

 private:
  int status_;
};

}  // namespace services
