#pragma once
// NetError: a failure of the connection itself — it could not be made, it was
// lost, the server did not answer in time, or it answered something that is
// no reply. After any of them the client is disconnected; the next call
// connects again. The text is written for the user and never holds the
// password or the request.

#include <stdexcept>
#include <string>

namespace platform::net {

class NetError : public std::runtime_error {
 public:
  enum class Kind {
    ConnectFailed,   // no connection could be made (refused, unresolved, TLS refused)
    ConnectionLost,  // the connection broke while a request was under way
    TimedOut,        // connect or reply time-out
    InvalidReply,    // the server sent something that is no reply to the request
    InvalidRequest,  // the request cannot be sent (e.g. text that is not UTF-8)
  };

  NetError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace platform::net
