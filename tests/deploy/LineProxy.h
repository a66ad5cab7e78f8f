#pragma once
// LineProxy: a TCP proxy on loopback that forwards the protocol's lines
// between clients and one upstream server, and can lose what a network, a
// restart or a killed server loses: a save's reply (the save reached the
// server and was committed; its reply never reaches the client), or every
// connection after one reply (the server's memory of the connection goes).
//
// For each client connection it connects to the upstream port of the moment
// (setUpstream: a restarted server elsewhere). A test decides per save
// request, by its count over all connections (1, 2, ...), what happens to
// its reply.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace servertest {

class LineProxy {
 public:
  enum class Reply {
    Forward,
    // The reply is dropped and the connection closed both ways.
    Cut,
  };
  // Called with the save's count when its reply has arrived from the server
  // (it is committed then), before anything is forwarded; may kill and
  // restart the server (and call setUpstream) before it returns.
  using SaveRule = std::function<Reply(int saveCount)>;

  explicit LineProxy(int upstreamPort);
  ~LineProxy();
  LineProxy(const LineProxy&) = delete;
  LineProxy& operator=(const LineProxy&) = delete;

  int port() const { return port_; }
  void setUpstream(int port) { upstream_ = port; }
  void onSaveReply(SaveRule rule);
  // Every connection is closed after each reply it forwards but a login's.
  void closeAfterEachReply(bool on) { closeAfterEachReply_ = on; }
  // Stops taking connections (a server gone for good, seen by a balancer).
  void stopListening();
  int saves() const { return saves_; }
  int connections() const { return connections_; }

 private:
  void acceptLoop();
  void serve(int client);
  SaveRule rule();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> upstream_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closeAfterEachReply_{false};
  std::atomic<int> saves_{0}, connections_{0};
  std::mutex mutex_;
  SaveRule rule_;
  std::vector<int> open_;  // sockets of live connections, to end them on destruction
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace servertest
