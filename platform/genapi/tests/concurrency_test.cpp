// Node operations from several threads are serialised by the node map's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_port.h"

namespace {

using namespace GenApi;

TEST(Concurrency, ThreadsShareOneNodeMap) {
  genapi_test::Device d(R"(
    <IntReg Name="R"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
    <Integer Name="Counter"><Value>0</Value></Integer>
    <IntSwissKnife Name="Twice"><pVariable Name="X">R</pVariable><Formula>X * 2</Formula></IntSwissKnife>)");
  std::atomic<int> callbacks{0};
  // Twice depends on R, so each write to R must report it exactly once; Counter is no input of
  // Twice and its writes add nothing. That gives 4 * 500 = 2000 calls.
  Register(d.Node("Twice"), [&](INode*) { ++callbacks; });
  constexpr int kThreads = 4, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CIntegerPtr r = d.Node("R"), counter = d.Node("Counter"), twice = d.Node("Twice");
      for (int i = 0; i < kRounds; ++i) {
        r->SetValue(t * 1000 + i);
        EXPECT_EQ(twice->GetValue() % 2, 0);
        // Each operation locks by itself, but another thread could slip in between GetValue and
        // SetValue and an increment would be lost. Both calls take the lock again, so it must be
        // re-entrant.
        AutoLock lock(d.map._Ptr->GetLock());  // a read-modify-write of two operations
        counter->SetValue(counter->GetValue() + 1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(CIntegerPtr(d.Node("Counter"))->GetValue(), kThreads * kRounds);
  EXPECT_EQ(callbacks.load(), kThreads * kRounds);
}

}  // namespace
