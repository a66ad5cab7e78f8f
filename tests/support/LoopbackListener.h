#pragma once
// A listening TCP socket on 127.0.0.1 with a port the kernel picks, for
// tests that play a peer by hand.

namespace tests::support {

// The socket's descriptor; its port in *port. Throws std::runtime_error
// when the socket cannot listen.
int ListenOnLoopback(int backlog, int* port);

}  // namespace tests::support
