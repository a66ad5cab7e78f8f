#pragma once
// TestCertificate: a self-signed certificate and its key, made on the spot,
// for TLS tests. It names DNS "localhost" and IP 127.0.0.1 and is its own
// CA, so a client given CertFile() as its CA file accepts it.

#include <string>

namespace tests::support {

struct TestCertificate {
  std::string certFile;  // PEM
  std::string keyFile;   // PEM, mode 0600

  // Writes "<name>.crt" and "<name>.key" into `dir`. Throws on failure.
  static TestCertificate Make(const std::string& dir, const std::string& name = "server");
};

}  // namespace tests::support
