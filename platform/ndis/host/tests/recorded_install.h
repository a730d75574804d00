// The filter driver as its installer leaves it in a system-services folder:
// the INF in the driver store and the network service component installed
// and started. For tests whose driver host loads what is installed there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/driver_store.h"
#include "os/net_config.h"

namespace ndis_host_test {

inline void RecordInstall(const std::string& root, const std::string& inf) {
  std::string copy;
  ASSERT_EQ(os::driver_store(root).copy_inf(inf, std::filesystem::path(inf).parent_path(), copy), 0u);
  os::net_config cfg(root);
  std::string holder;
  ASSERT_EQ(cfg.acquire_write_lock(1000, "test", holder), os::hr::ok);
  ASSERT_EQ(cfg.initialize(), os::hr::ok);
  ASSERT_EQ(cfg.install(os::netservice_class_guid, "MS_pktsieveOlvara"), os::hr::ok);
  ASSERT_EQ(cfg.apply(), os::hr::ok);
  cfg.uninitialize();
}

}  // namespace ndis_host_test
