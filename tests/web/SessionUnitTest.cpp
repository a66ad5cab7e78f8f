// A session's kept password: held in locked memory left out of core
// dumps, kept while only its screen closes, gone once the session ends
// (a logout, an expiry).

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "web/KeptSecret.h"
#include "web/SessionStore.h"

namespace {

// AddressSanitizer turns mlock into a no-op: there the page is not locked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMlockWorks = false;
#else
constexpr bool kMlockWorks = true;
#endif
#else
constexpr bool kMlockWorks = true;
#endif

// The flags of the mapping that holds `address` (/proc/self/smaps's
// VmFlags: "lo" locked, "dd" not dumped); empty when none holds it.
std::string FlagsOfMappingAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = at >= from && at < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8);
  }
  return "";
}

TEST(KeptSecret, HeldInLockedMemoryOutOfCoreDumpsAndOverwrittenWhenWiped) {
  for (const std::string& secret : {std::string("s3nha"), std::string(5000, 'x')}) {  // within a page and beyond one
    web::KeptSecret kept(secret);
    ASSERT_FALSE(kept.Empty()) << "RLIMIT_MEMLOCK too small for one secret?";
    EXPECT_EQ(kept.View(), secret);
    const std::string flags = FlagsOfMappingAt(kept.View().data());
    if (kMlockWorks) {
      EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
    }
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;

    web::KeptSecret moved = std::move(kept);
    EXPECT_TRUE(kept.Empty());
    EXPECT_EQ(moved.View(), secret);
    const void* page = moved.View().data();
    moved.Wipe();
    EXPECT_TRUE(moved.Empty());
    EXPECT_EQ(moved.View(), "");
    EXPECT_EQ(FlagsOfMappingAt(page), "") << "the page was given back";
  }
  EXPECT_TRUE(web::KeptSecret("").Empty());
}

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() : store(options, io, pool) { store.SetFolder(dir.Path()); }

  std::shared_ptr<web::Session> SignedIn() {
    auto s = store.Open("0042");
    EXPECT_TRUE(s);
    s->password = web::KeptSecret("s3nha");
    EXPECT_EQ(s->password.View(), "s3nha");
    return s;
  }

  web::WebOptions options;
  boost::asio::io_context io;
  boost::asio::thread_pool pool{1};
  tests::support::TempDir dir;
  web::SessionStore store;
};

TEST_F(SessionStoreTest, TheKeptPasswordGoesWithTheSessionNotWithItsScreen) {
  auto s = SignedIn();
  store.CloseScreen(s);
  EXPECT_EQ(s->password.View(), "s3nha") << "kept for the next screen";
  EXPECT_EQ(s->screen, 1);
  EXPECT_EQ(store.Find(s->token), s);

  store.End(s, "saída do operador");  // what a logout does
  EXPECT_TRUE(s->password.Empty());
  EXPECT_EQ(store.Find(s->token), nullptr);
}

TEST_F(SessionStoreTest, AnExpiredSessionsPasswordIsWiped) {
  options.idleTimeout = std::chrono::seconds(1);
  auto s = SignedIn();
  s->lastActive = web::Clock::now() - std::chrono::seconds(5);
  store.Sweep();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s->ended && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(100));
  store.Stop();
  EXPECT_TRUE(s->ended);
  EXPECT_TRUE(s->password.Empty());
}

}  // namespace
