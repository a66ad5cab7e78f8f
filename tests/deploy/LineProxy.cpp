/*
 * Relays newline-ended lines between each client and an upstream connection of its own, dropping a
 * reply or closing the pair where a test asks for it. One thread accepts clients and starts a
 * worker for each. The workers share the counters and the save rule, and mutex_ guards the rule
 * and the list of open sockets. Other threads only shut a socket down, which wakes the thread that
 * uses it; that thread does the closing.
 */
#include "LineProxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace servertest {

namespace {

int connectTo(int port) {
  // Close-on-exec keeps a server started from a save rule from inheriting the socket, which would
  // hold the connection open after the proxy closed it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LineProxy::LineProxy(int upstreamPort) : upstream_(upstreamPort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 64);
  socklen_t n = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
  // The bind left the port at 0 for the system to choose; the socket already listens, so clients
  // can connect once the constructor returns.
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LineProxy::~LineProxy() {
  stopping_ = true;
  stopListening();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor is joined first, so that workers_ no longer grows while it is walked. mutex_ must
  // be free here, because both loops lock it on their way out.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : workers_) t.join();
}

void LineProxy::onSaveReply(SaveRule rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

LineProxy::SaveRule LineProxy::rule() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so that the rule runs without mutex_ held: a rule may call stopListening(),
  // which locks the same mutex and would deadlock.
  return rule_;
}

void LineProxy::stopListening() {
  std::lock_guard lock(mutex_);
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
}

void LineProxy::acceptLoop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;
    if (stopping_) {
      ::close(client);
      break;
    }
    std::lock_guard lock(mutex_);
    open_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
  std::lock_guard lock(mutex_);
  ::close(listener_);
  listener_ = -1;
}

void LineProxy::serve(int client) {
  ++connections_;
  // The port is read once per connection, so setUpstream() affects later clients only. If the
  // connect fails, the loop is skipped and the client is closed.
  const int server = connectTo(upstream_);
  {
    std::lock_guard lock(mutex_);
    if (server >= 0) open_.push_back(server);
  }
  std::string fromClient, fromServer;
  int saveOnTheWay = 0;  // the count of the save whose reply is awaited; 0: none
  bool loginOnTheWay = false;
  bool open = server >= 0;
  char buf[65536];
  while (open && !stopping_) {
    // The 200 ms limit lets a quiet connection notice stopping_.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, 200) < 0) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = side == 0 ? client : server;
      const ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      std::string& pending = side == 0 ? fromClient : fromServer;
      pending.append(buf, static_cast<std::size_t>(n));
      // One read may hold several lines or part of one: of "a\nb\nc" two lines go on, and "c"
      // waits for its newline.
      for (std::size_t end; open && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        if (side == 0) {
          // Counted over all connections, so a resend gets a number of its own: if save 3 is cut
          // and sent again next, the resend is 4.
          if (line.find("\"method\":\"SetProdDesp\"") != std::string::npos) saveOnTheWay = ++saves_;
          loginOnTheWay = line.find("\"method\":\"login\"") != std::string::npos;
          open = sendAll(server, line);
          continue;
        }
        Reply what = Reply::Forward;
        // The first server line after a save is taken as its reply, which relies on the client
        // awaiting each reply before its next request.
        if (saveOnTheWay != 0) {
          const SaveRule r = rule();
          if (r) what = r(saveOnTheWay);
          saveOnTheWay = 0;
        }
        if (what == Reply::Cut) {
          open = false;
          break;
        }
        open = sendAll(client, line) && (loginOnTheWay || !closeAfterEachReply_);
      }
    }
  }
  std::lock_guard lock(mutex_);
  for (int fd : {client, server}) {
    if (fd < 0) continue;
    // Removed and closed under one lock, so the destructor cannot shut down a number that the
    // system has given to another socket.
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::close(fd);
  }
}

}  // namespace servertest
