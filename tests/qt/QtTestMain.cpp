// The Qt tests' main: registers the environment that starts the private X
// display and the front end before the tests run.

#include <gtest/gtest.h>

namespace qttest {
void RegisterEnvironment();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qttest::RegisterEnvironment();
  return RUN_ALL_TESTS();
}
