#pragma once
// A Qt test suite against the real brv-server with its demo data: the server
// starts once for the suite and stops after it; each test fails at once when
// it did not start, and finds the client settings pointed at it.

#include <gtest/gtest.h>

#include <string>

#include "DemoServer.h"
#include "QtTestSupport.h"

namespace qttest {

class DemoServerFixture : public QtFixture {
 protected:
  static void SetUpTestSuite() {
    server_ = new DemoServer(BRV_SERVER_EXE);
    serverError_ = server_->Start() ? "" : server_->Error();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A derived SetUp goes on only when !IsSkipped() && !HasFatalFailure().
  void SetUp() override {
    QtFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(serverError_.empty()) << serverError_;
    server_->ExportEnv();
  }

  static inline DemoServer* server_ = nullptr;
  static inline std::string serverError_;
};

}  // namespace qttest
