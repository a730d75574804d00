#include "os/net_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ParseDefaultRoutes, TakesGatewayRoutesWithTheLowestMetricPerInterface) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t00000000\t020200C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
      "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // subnet route
      "eth1\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"   // no RTF_GATEWAY
      "eth2\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"   // not RTF_UP
      "eth3\tnothex\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t01FEA9C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
  const auto routes = os::ParseDefaultRoutes(table);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].interface, "eth0");
  EXPECT_EQ(routes[0].gateway, 0xC0000202u);  // 192.0.2.2, metric 50 wins
  EXPECT_EQ(routes[0].metric, 50u);
  EXPECT_EQ(routes[1].interface, "wlan0");
  EXPECT_EQ(routes[1].gateway, 0xC0A9FE01u);
}

TEST(ParseDefaultRoutes, EmptyOrHeaderOnlyTableGivesNothing) {
  EXPECT_TRUE(os::ParseDefaultRoutes("").empty());
  EXPECT_TRUE(os::ParseDefaultRoutes("Iface\tDestination\tGateway\n").empty());
}

TEST(ListNetAdapters, HostListIsSortedByIndexAndHasTheLoopback) {
  const auto list = os::ListNetAdapters();
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.index < b.index; }));
  auto lo = std::find_if(list.begin(), list.end(), [](const os::NetAdapter& a) { return a.loopback; });
  ASSERT_NE(lo, list.end());
  EXPECT_TRUE(lo->up);
  EXPECT_NE(lo->index, 0u);
  ASSERT_FALSE(lo->ipv4.empty());
  EXPECT_EQ(lo->ipv4[0].address, 0x7F000001u);
  EXPECT_EQ(lo->ipv4[0].broadcast, 0u);
}

}  // namespace
