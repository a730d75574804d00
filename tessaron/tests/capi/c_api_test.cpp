// The C program of c_client.c against simulated cameras: it runs in the
// host namespace of a test network (spawned from a thread of that
// namespace, so the child lives there too).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "api/ApiFixture.h"

extern char** environ;

namespace tsx {
namespace {

using namespace test;

int RunClient(const CameraNetwork& network, const std::vector<std::string>& args) {
  int status = -1;
  network.InHost([&] {
    std::vector<char*> argv;
    std::string program = TSX_C_CLIENT;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
    waitpid(pid, &status, 0);
  });
  return status;
}

TEST(CProgram, FindsConnectsReadsWritesStreamsAndEndsCleanly) {
  TSX_REQUIRE_NETNS();
  CameraNetwork network(2, [](int, gigecam::CameraConfig& c) {
    // The camera streams until stopped: the client takes 100 frames in order,
    // and a frame the loaded machine lost at the very end of a fixed count
    // would have no later frame to reveal its gap.
    c.stream.frameRate = 200;
  });
  const int status = RunClient(network, {"2", "100"});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tsx
