#include "os/atomic_file.h"
#include "os/driver_store.h"
#include "os/key_store.h"
#include "os/message_box.h"
#include "os/net_config.h"
#include "os/win_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const signed_inf =
    "[Version]\nSignature = \"$Windows NT$\"\nClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}\n"
    "CatalogFile = probe.cat\n[Models]\n%Probe% = Install, MS_probe ; the filter\n";

class WindowsServices : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("winsvc-" + std::to_string(getpid()))).string();
    fs::remove_all(root_);
    fs::create_directories(root_ + "/media");
    fs::create_directories(root_ + "/ui");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string inf(const std::string& name, const std::string& text) {
    const std::string path = root_ + "/media/" + name;
    EXPECT_TRUE(os::write_file_atomic(path, text));
    return path;
  }
  std::string root_;
};

TEST(WinStatus, HresultFromWin32) {
  EXPECT_EQ(os::hresult_from_win32(0), 0u);
  EXPECT_EQ(os::hresult_from_win32(2), 0x80070002u);
  EXPECT_EQ(os::hresult_from_win32(1223), 0x800704C7u);
  EXPECT_EQ(os::hresult_from_win32(0xE000023D), 0xE000023Du);  // negative: unchanged
  EXPECT_EQ(os::system_message(0x80070002), "The system cannot find the file specified.\n");
  EXPECT_EQ(os::system_message(os::hr::netcfg_e_no_write_lock), "");
}

TEST_F(WindowsServices, KeyStoreValues) {
  const os::key_store reg(root_);
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\App";
  std::string value;
  EXPECT_EQ(reg.open_key(key), os::win32::file_not_found);
  EXPECT_EQ(reg.set_string(key, "File", "oem3.inf"), os::win32::file_not_found);
  ASSERT_EQ(reg.create_key(key), 0u);
  EXPECT_EQ(reg.query_string(key, "File", value, 256), os::win32::file_not_found);
  ASSERT_EQ(reg.set_string(key, "File", "oem3.inf"), 0u);
  // Key and value names ignore letter case, as the registry does.
  ASSERT_EQ(reg.query_string("hkey_local_machine\\software\\MAKER\\app", "FILE", value, 256), 0u);
  EXPECT_EQ(value, "oem3.inf");
  EXPECT_EQ(reg.query_string(key, "File", value, 18), 0u);  // 9 UTF-16 units with the NUL
  EXPECT_EQ(reg.query_string(key, "File", value, 17), os::win32::more_data);
  EXPECT_EQ(reg.create_key("HKEY_LOCAL_MACHINE\\..\\x"), os::win32::invalid_parameter);
}

TEST_F(WindowsServices, KeyStoreDwordsAndSubkeys) {
  const os::key_store reg(root_);
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\Classes";
  ASSERT_EQ(reg.create_key(key + "\\Zeta#1"), 0u);
  ASSERT_EQ(reg.create_key(key + "\\alpha&2\\Params"), 0u);
  std::uint32_t count = 0;
  ASSERT_EQ(reg.subkey_count(key, count), 0u);
  EXPECT_EQ(count, 2u);
  std::string name;
  ASSERT_EQ(reg.enum_subkey(key, 0, name, 255), 0u);
  EXPECT_EQ(name, "alpha&2");
  ASSERT_EQ(reg.enum_subkey(key, 1, name, 255), 0u);
  EXPECT_EQ(name, "zeta#1");  // names come back in lower case
  EXPECT_EQ(reg.enum_subkey(key, 2, name, 255), os::win32::no_more_items);
  EXPECT_EQ(reg.enum_subkey(key, 0, name, 7), os::win32::more_data);  // 7 characters need 8 with the NUL
  EXPECT_EQ(reg.subkey_count(key + "\\missing", count), os::win32::file_not_found);

  // Typed values: a DWORD reads back in 4 bytes, a string as UTF-16 with
  // its NUL; writing one type replaces the other.
  const std::string params = key + "\\alpha&2\\Params";
  ASSERT_EQ(reg.set_dword(params, "Size0", 0x01020305u), 0u);
  std::uint32_t v = 0, type = 0;
  std::size_t size = sizeof v;
  ASSERT_EQ(reg.query_value(params, "SIZE0", &v, size, &type), 0u);
  EXPECT_EQ(v, 0x01020305u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, 4u);
  ASSERT_EQ(reg.set_string(params, "Size0", "abc"), 0u);
  size = sizeof v;
  EXPECT_EQ(reg.query_value(params, "Size0", &v, size, &type), os::win32::more_data);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, 1u);
  ASSERT_EQ(reg.set_dword(params, "Size0", 7), 0u);
  size = sizeof v;
  ASSERT_EQ(reg.query_value(params, "Size0", &v, size), 0u);
  EXPECT_EQ(v, 7u);
  size = sizeof v;
  EXPECT_EQ(reg.query_value(params, "Size1", &v, size), os::win32::file_not_found);
  EXPECT_EQ(reg.set_dword(key + "\\missing", "Size0", 1), os::win32::file_not_found);
}

TEST_F(WindowsServices, DriverStoreCopiesOnceAndKeepsCopiesInUse) {
  const os::driver_store store(root_);
  std::string first, again, other;
  EXPECT_EQ(store.copy_inf(root_ + "/media/missing.inf", root_ + "/media/", first), os::win32::file_not_found);
  ASSERT_EQ(store.copy_inf(inf("a.inf", signed_inf), root_ + "/media/", first), 0u);
  ASSERT_EQ(store.copy_inf(root_ + "/media/a.inf", root_ + "/media/", again), 0u);
  ASSERT_EQ(store.copy_inf(inf("b.inf", "[Version]\n"), root_ + "/media/", other), 0u);
  EXPECT_EQ(first, store.folder() + "/oem0.inf");
  EXPECT_EQ(again, first);
  EXPECT_EQ(other, store.folder() + "/oem1.inf");

  os::net_config cfg(root_);
  std::string holder;
  ASSERT_EQ(cfg.acquire_write_lock(100, "test", holder), 0u);
  ASSERT_EQ(cfg.initialize(), 0u);
  ASSERT_EQ(cfg.install(os::netservice_class_guid, "MS_probe"), 0u);
  ASSERT_EQ(cfg.apply(), 0u);
  EXPECT_EQ(store.uninstall_inf("oem0.inf"), os::win32::inf_in_use_by_devices);
  EXPECT_EQ(store.uninstall_inf("oem1.inf"), 0u);
  EXPECT_EQ(store.uninstall_inf("oem1.inf"), os::win32::file_not_found);
  EXPECT_EQ(store.uninstall_inf("../x.inf"), os::win32::invalid_parameter);
  EXPECT_EQ(store.list(), std::vector<std::string>{"oem0.inf"});
}

TEST_F(WindowsServices, WriteLockNamesItsHolder) {
  os::net_config first(root_), second(root_);
  std::string holder;
  ASSERT_EQ(first.acquire_write_lock(100, "other tool", holder), 0u);
  EXPECT_EQ(second.acquire_write_lock(100, "me", holder), os::hr::s_false);
  EXPECT_EQ(holder, "other tool");
  ASSERT_EQ(second.initialize(), 0u);
  EXPECT_EQ(second.install(os::netservice_class_guid, "MS_probe"), os::hr::netcfg_e_no_write_lock);
  ASSERT_EQ(first.release_write_lock(), 0u);
  EXPECT_EQ(second.acquire_write_lock(100, "me", holder), 0u);
}

// A loaded filter stays loaded until a restart: removing it, and installing
// it again before the restart, are recorded as needing one.
TEST_F(WindowsServices, RestartNeededWhileTheOldDriverIsLoaded) {
  const os::driver_store store(root_);
  std::string copy, holder;
  ASSERT_EQ(store.copy_inf(inf("a.inf", signed_inf), root_ + "/media/", copy), 0u);
  auto session = [&](auto&& change) {
    os::net_config cfg(root_);
    EXPECT_EQ(cfg.acquire_write_lock(100, "test", holder), 0u);
    EXPECT_EQ(cfg.initialize(), 0u);
    const std::uint32_t r = change(cfg);
    const std::uint32_t a = cfg.apply();
    EXPECT_EQ(cfg.uninitialize(), 0u);
    return std::make_pair(r, a);
  };
  const auto install = [](os::net_config& c) { return c.install(os::netservice_class_guid, "MS_probe"); };
  const auto remove = [](os::net_config& c) { return c.deinstall("MS_probe"); };

  EXPECT_EQ(session(install), std::make_pair(os::hr::ok, os::hr::ok));
  EXPECT_EQ(os::loaded_drivers(root_), std::vector<std::string>{"MS_probe"});
  EXPECT_EQ(session(install), std::make_pair(os::hr::ok, os::hr::ok));  // already there
  EXPECT_EQ(os::installed_components(root_).size(), 1u);
  EXPECT_EQ(session(remove), std::make_pair(os::hr::netcfg_s_reboot, os::hr::netcfg_s_reboot));
  EXPECT_TRUE(os::installed_components(root_).empty());
  EXPECT_EQ(session(install), std::make_pair(os::hr::netcfg_s_reboot, os::hr::netcfg_s_reboot));
  EXPECT_EQ(os::restart_record(root_), (std::vector<std::string>{"remove MS_probe", "install MS_probe"}));
  os::restart_system(root_);
  EXPECT_TRUE(os::restart_record(root_).empty());
  EXPECT_EQ(session(remove), std::make_pair(os::hr::netcfg_s_reboot, os::hr::netcfg_s_reboot));
}

TEST_F(WindowsServices, InstallNeedsAListingInfAndConsentWhenUnsigned) {
  const os::driver_store store(root_);
  std::string copy, holder;
  ASSERT_EQ(store.copy_inf(inf("u.inf", "[Version]\nClassGuid={4d36e974-e325-11ce-bfc1-08002be10318}\n"
                                        "[M]\n%x% = I, MS_probe\n"),
                           root_, copy),
            0u);
  os::net_config cfg(root_);
  ASSERT_EQ(cfg.acquire_write_lock(100, "test", holder), 0u);
  ASSERT_EQ(cfg.initialize(), 0u);
  EXPECT_EQ(cfg.install(os::netservice_class_guid, "MS_other"), os::hr::spapi_e_no_driver_selected);
  EXPECT_EQ(cfg.install("{00000000-0000-0000-0000-000000000000}", "MS_probe"), 0x80070057u);
  ASSERT_TRUE(os::write_file_atomic(root_ + "/ui/answers", "cancel\nok\n"));
  EXPECT_EQ(cfg.install(os::netservice_class_guid, "MS_probe"), os::hr::cancelled);
  EXPECT_EQ(cfg.install(os::netservice_class_guid, "MS_probe"), os::hr::ok);
  EXPECT_EQ(cfg.install(os::netservice_class_guid, "MS_probe"), os::hr::ok);  // no third box
  std::string shown;
  ASSERT_TRUE(os::read_file(root_ + "/ui/shown", shown));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2);
  EXPECT_TRUE(os::installed_components(root_).empty());  // nothing applied yet
}

TEST_F(WindowsServices, MessageBoxWithoutAnswerIsNotConfirmed) {
  EXPECT_EQ(os::show_message_box(root_, "t", "c", "okcancel"), os::box_answer::none);
  ASSERT_TRUE(os::write_file_atomic(root_ + "/ui/answers", "ok\n"));
  EXPECT_EQ(os::show_message_box(root_, "t", "c", "okcancel"), os::box_answer::ok);
  EXPECT_EQ(os::show_message_box(root_, "t", "c", "okcancel"), os::box_answer::none);
  std::string shown;
  ASSERT_TRUE(os::read_file(root_ + "/ui/shown", shown));
  EXPECT_EQ(shown, "c\tt\tokcancel\nc\tt\tokcancel\nc\tt\tokcancel\n");
}

}  // namespace
