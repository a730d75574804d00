// Scripted runs of the installer program: its transcript, exit status and
// the state it leaves in the system services.
#include "holder_process.h"
#include "installer.h"
#include "os/atomic_file.h"
#include "os/child_process.h"
#include "os/driver_store.h"
#include "os/net_config.h"
#include "os/services.h"
#include "os/win_status.h"
#include "ndis/control_socket.h"
#include "pktsieve/interface.h"

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>
#include <test_support/scoped_env.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using pktsieve_install::exit_cancelled;
using pktsieve_install::exit_failure;
using pktsieve_install::exit_refused;
using pktsieve_install::exit_scan_failed;
using pktsieve_install::exit_success;
using pktsieve_install::exit_usage;

namespace {

const char* const refusal = "Unable to (un)install  GigEVision filter driver while TessaronClient is still running!";
const char* const usage = "Usage:\n\tpktsieve-install /install | /uninstall [/v | /hide]\n";
const char* const uninstall_head = "Uninstalling GigEVision Filter Driver...\n";
const char* const install_box = "GigEVision Filter Driver\tInstalling Driver...\tokcancel|information\n";

struct run_result {
  int status;
  std::string output;
};

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not named by the process id: the tests run in PID namespaces of their
    // own, where every test's process has the same one.
    scratch_ = std::make_unique<test_support::scratch_folder>("pktsieve-install");
    dir_ = scratch_->path();
    fs::create_directories(bin());
    for (const char* f : {INSTALLER_BINARY, LOCKSCAN32_BINARY, INSTALLER_INF, NDIS_HOST_BINARY})
      fs::copy_file(f, bin() / fs::path(f).filename());
    // The driver's host, which an install starts, serves its devices here.
    fs::create_directories(dir_ / "dev");
    deviceDir_.emplace("NDIS_DEVICE_DIR", (dir_ / "dev").string());
    windowsRoot_.emplace("DS_WINDOWS_ROOT", root());
    reset_state();
  }
  void TearDown() override {
    os::services(root()).stop("pktsieveOlvara", 10000);
    windowsRoot_.reset();
    deviceDir_.reset();
    scratch_.reset();
  }

  fs::path bin() const { return dir_ / "bin"; }
  std::string root() const { return (dir_ / "root").string(); }
  std::string inf() const { return (bin() / "pktsieveOlvara.inf").string(); }
  std::string install_head() const {
    return "Installing GigEVision Filter Driver...\nINF Path: " + inf() + "\nPnpID: MS_pktsieveOlvara\n";
  }
  void reset_state() {
    os::services(root()).stop("pktsieveOlvara", 10000);  // a host an install started
    fs::remove_all(root());
    fs::create_directories(root() + "/ui");
  }

  run_result run(std::vector<std::string> args, const std::string& answers = "") {
    if (!answers.empty()) {
      EXPECT_TRUE(os::write_file_atomic(root() + "/ui/answers", answers));
    }
    args.insert(args.begin(), (bin() / "pktsieve-install").string());
    const os::child_result r = os::run_child(args, true);
    EXPECT_TRUE(r.started) << r.error;
    return {r.exit_code, r.output};
  }

  std::string value_file() const {
    return root() + "/registry/hkey_local_machine/software/olvara/tessaron/pktsieveoemfile.sz";
  }
  std::string registry_value() const {
    std::string v;
    return os::read_file(value_file(), v) ? v : "<none>";
  }
  std::vector<std::string> store() const { return os::driver_store(root()).list(); }
  bool component_installed() const {
    for (const auto& c : os::installed_components(root()))
      if (c.id == "MS_pktsieveOlvara") return true;
    return false;
  }
  std::string boxes() const {
    std::string s;
    os::read_file(root() + "/ui/shown", s);
    return s;
  }
  void expect_installed() const {
    EXPECT_EQ(registry_value(), "oem0.inf");
    EXPECT_EQ(store(), std::vector<std::string>{"oem0.inf"});
    EXPECT_TRUE(component_installed());
  }
  void expect_nothing_changed() const {
    EXPECT_EQ(registry_value(), "<none>");
    EXPECT_TRUE(store().empty());
    EXPECT_FALSE(component_installed());
  }

  std::unique_ptr<test_support::scratch_folder> scratch_;
  fs::path dir_;
  std::optional<test_support::scoped_env> deviceDir_, windowsRoot_;
};

TEST_F(Installer, RefusesWhileALibraryFileIsHeldBeforeLookingAtArguments) {
  std::vector<std::pair<std::string, std::string>> kinds{
      {"64-bit", HOLDER_DIR "/lockscan_holder64"}};
  if (fs::exists(HOLDER_DIR "/lockscan_holder32")) kinds.push_back({"32-bit", HOLDER_DIR "/lockscan_holder32"});
  for (const auto& [label, holder] : kinds)
    for (const char* name : {"Parvex_32bit.dll", "libTessaron.so", "libParvex_64bit.so"}) {
      SCOPED_TRACE(label + " " + name);
      const std::string lib = std::string(HOLDER_DIR) + "/liblockscan_probe_lib" + label.substr(0, 2) + ".so";
      holder_process held(holder, lib, "probe_lib_marker", dir_ / label, name);
      for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
               {"/Install", "/hide"}, {"/Uninstall", "/hide"}, {"/bogus"}, {"/Install", "/bad"}, {}}) {
        const run_result r = run(args);
        EXPECT_EQ(r.output, refusal);
        EXPECT_EQ(r.status, exit_refused);
      }
      expect_nothing_changed();
    }
}

// A program that has loaded the library itself blocks an uninstall as
// well as an install.
TEST_F(Installer, AProcessUsingTheLibraryBlocksUninstallAndInstall) {
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  {
    holder_process held(HOLDER_DIR "/lockscan_holder64", TESSARON_LIBRARY, TESSARON_SYMBOL, dir_ / "user",
                        "libTessaron.so");
    run_result r = run({"/Uninstall", "/hide"});
    EXPECT_EQ(r.output, refusal);
    EXPECT_EQ(r.status, exit_refused);
    expect_installed();
    reset_state();
    r = run({"/Install", "/hide"});
    EXPECT_EQ(r.output, refusal);
    EXPECT_EQ(r.status, exit_refused);
    expect_nothing_changed();
  }
  EXPECT_EQ(run({"/Install", "/hide"}).status, exit_success);
}

TEST_F(Installer, AHolderUnderAnotherLetterCaseDoesNotBlock) {
  holder_process held(HOLDER_DIR "/lockscan_holder64", HOLDER_DIR "/liblockscan_probe_lib64.so", "probe_lib_marker",
                      dir_ / "lc", "tessaron.dll");
  const run_result r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output, install_head());
  EXPECT_EQ(r.status, exit_success);
  expect_installed();
}

TEST_F(Installer, AScanThatCannotBeTakenIsNotNoHolder) {
  fs::remove(bin() / "lockscan32");
  const run_result r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output, "Unable to check which processes use the GigEVision library.\n");
  EXPECT_EQ(r.status, exit_scan_failed);
  expect_nothing_changed();
}

TEST_F(Installer, UsageText) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"/bogus"}, {"/Install", "/x"}, {"/Uninstall", "-hide"}, {"/bogus", "/hide"}, {"Install"}}) {
    const run_result r = run(args);
    EXPECT_EQ(r.output, usage);
    EXPECT_EQ(r.status, exit_usage);
  }
  expect_nothing_changed();
  EXPECT_EQ(boxes(), "");
}

// The driver's host that the installer starts: its usage on request on
// standard output (status 0), and for a wrong argument with status 2.
TEST_F(Installer, DriverHostUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* output;
  } cases[] = {
      {{"--help"}, 0, "usage: ndis-host [--daemon [--log FILE]]\n"},
      {{"-h"}, 0, "usage: ndis-host [--daemon [--log FILE]]\n"},
      {{"--bogus"}, 2, ""},
      {{"--log", "x"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{(bin() / "ndis-host").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const os::child_result r = os::run_child(argv, true);
    EXPECT_EQ(r.exit_code, c.status) << c.args[0];
    EXPECT_EQ(r.output, c.output) << c.args[0];
  }
}

TEST_F(Installer, ArgumentsIgnoreLetterCaseAndConfirmationFollowsTheMode) {
  struct {
    std::vector<std::string> args;
    std::string answers;
    std::string boxes;
  } cases[] = {
      {{"/INSTALL", "/HIDE"}, "", ""},
      {{"/install", "/hide", "ignored"}, "", ""},
      {{"/InStAlL"}, "ok\n", install_box},
      {{"/Install", "/V"}, "ok\n", install_box},
      {{"/Install", "/v"}, "ok\n", install_box},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    reset_state();
    const run_result r = run(c.args, c.answers);
    EXPECT_EQ(r.output, install_head());
    EXPECT_EQ(r.status, exit_success);
    EXPECT_EQ(boxes(), c.boxes);
    expect_installed();
  }
}

TEST_F(Installer, CancelledConfirmationChangesNothing) {
  for (const char* answers : {"cancel\n", ""}) {  // "" : nobody could answer the box
    reset_state();
    run_result r = run({"/Install", "/v"}, answers);
    EXPECT_EQ(r.output, "Installing GigEVision Filter Driver...\n");
    EXPECT_EQ(r.status, exit_cancelled);
    expect_nothing_changed();

    ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
    r = run({"/Uninstall"}, answers);
    EXPECT_EQ(r.output, uninstall_head);
    EXPECT_EQ(r.status, exit_cancelled);
    expect_installed();
  }
}

// Install, repeat install, uninstall and an install before the restart the
// uninstall asked for.
TEST_F(Installer, InstallRepeatUninstallAndARestartNeededResult) {
  run_result r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output, install_head());
  EXPECT_EQ(r.status, exit_success);
  expect_installed();
  EXPECT_EQ(os::loaded_drivers(root()), std::vector<std::string>{"MS_pktsieveOlvara"});

  r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output, install_head());
  EXPECT_EQ(r.status, exit_success);
  expect_installed();
  EXPECT_EQ(os::installed_components(root()).size(), 1u);

  r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, uninstall_head);
  EXPECT_EQ(r.status, exit_success);
  EXPECT_TRUE(store().empty());
  EXPECT_FALSE(component_installed());
  EXPECT_EQ(registry_value(), "oem0.inf");  // the record stays
  EXPECT_EQ(os::restart_record(root()), std::vector<std::string>{"remove MS_pktsieveOlvara"});

  fs::remove(value_file());
  r = run({"/Install", "/hide"});  // the old driver is still loaded
  EXPECT_EQ(r.output, install_head());
  EXPECT_EQ(r.status, exit_success);
  expect_installed();
  EXPECT_EQ(os::restart_record(root()),
            (std::vector<std::string>{"remove MS_pktsieveOlvara", "install MS_pktsieveOlvara"}));
}

TEST_F(Installer, CancelInsideTheNetworkConfigurationInstall) {
  std::string text;
  ASSERT_TRUE(os::read_file(inf(), text));
  const auto at = text.find("CatalogFile");
  ASSERT_NE(at, std::string::npos);
  text.insert(at, ";");  // unsigned: the configuration asks before installing
  ASSERT_TRUE(os::write_file_atomic(inf(), text));
  const run_result r = run({"/Install", "/hide"}, "cancel\n");
  EXPECT_EQ(r.output, install_head() +
                          "Error 0x800704c7: InstallSpecifiedComponent\n\n\nPossible cause:\n\n"
                          "The operation was canceled by the user.\n");
  EXPECT_EQ(r.status, exit_cancelled);
  EXPECT_FALSE(component_installed());
  EXPECT_EQ(registry_value(), "<none>");
  EXPECT_NE(boxes().find("Windows can't verify the publisher"), std::string::npos);
}

TEST_F(Installer, FailedCopyIntoTheDriverStore) {
  fs::remove(inf());
  const run_result r = run({"/Install", "/hide"});
  const std::string cause = "\n\nPossible cause:\n\nThe system cannot find the file specified.\n";
  EXPECT_EQ(r.output, install_head() + "Error 0x80070002: Couldn't install the network component." + cause +
                          "Error 0x80070002: InstallSpecifiedComponent\n" + cause);
  EXPECT_EQ(r.status, exit_failure);
  expect_nothing_changed();
}

TEST_F(Installer, UninstallWithoutRegistryValueLearnsTheNameFromTheInf) {
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  fs::remove(value_file());
  run_result r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, uninstall_head);
  EXPECT_EQ(r.status, exit_success);
  EXPECT_TRUE(store().empty());
  EXPECT_FALSE(component_installed());

  // With the INF gone too the name cannot be learnt and the copy stays.
  reset_state();
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  fs::remove(value_file());
  fs::remove(inf());
  r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, std::string(uninstall_head) + "Return FALSE SetupCopyOEMInfW\n");
  EXPECT_EQ(r.status, exit_failure);
  EXPECT_EQ(store(), std::vector<std::string>{"oem0.inf"});
  EXPECT_FALSE(component_installed());
}

TEST_F(Installer, UninstallOfAnAbsentComponentStillRemovesTheStoreCopy) {
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  {  // another tool removes the component
    os::net_config cfg(root());
    std::string holder;
    ASSERT_EQ(cfg.acquire_write_lock(1000, "other", holder), 0u);
    ASSERT_EQ(cfg.initialize(), 0u);
    ASSERT_TRUE(os::hr_succeeded(cfg.deinstall("MS_pktsieveOlvara")));
    ASSERT_TRUE(os::hr_succeeded(cfg.apply()));
  }
  const run_result r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, std::string(uninstall_head) +
                          "Error 0x1: Couldn't get an interface pointer to MS_pktsieveOlvara.\n\n"
                          "Possible cause:\n\nIncorrect function.\n");
  EXPECT_EQ(r.status, exit_failure);
  EXPECT_TRUE(store().empty());
}

// Nothing to remove, on a fresh machine or after an uninstall: one line that
// says so, status 1, and nothing made on the way.
TEST_F(Installer, UninstallWithNothingInstalledSaysSo) {
  const std::string not_installed = std::string(uninstall_head) + "The filter driver is not installed.\n";
  run_result r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, not_installed);
  EXPECT_EQ(r.status, exit_failure);
  expect_nothing_changed();

  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  ASSERT_EQ(run({"/Uninstall", "/hide"}).status, exit_success);
  r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, not_installed);
  EXPECT_EQ(r.status, exit_failure);
  EXPECT_TRUE(store().empty());
  EXPECT_FALSE(component_installed());
}

// Another client keeps the write lock past the installer's wait: the
// holder is named, and nothing is changed (the store copy stays).
TEST_F(Installer, WriteLockHeldByAnotherClient) {
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  os::net_config other(root());
  std::string holder;
  ASSERT_EQ(other.acquire_write_lock(1000, "netcfg-tool", holder), 0u);
  run_result r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output, install_head() +
                          "Error 0x8004a024: netcfg-tool currently holds the lock, try later."
                          "Error 0x8004a024: InstallSpecifiedComponent\n");
  EXPECT_EQ(r.status, exit_failure);
  ASSERT_EQ(other.release_write_lock(), 0u);

  // A holder name too long for the error line: the line is cut, not overrun.
  const std::string long_name(420, 'n');
  ASSERT_EQ(other.acquire_write_lock(1000, long_name, holder), 0u);
  r = run({"/Uninstall", "/hide"});
  const std::string line = ("Error 0x8004a024: " + long_name).substr(0, pktsieve_install::error_line_size - 1);
  EXPECT_EQ(r.output, uninstall_head + line + "The driver store copy was kept: MS_pktsieveOlvara was not removed.\n");
  EXPECT_EQ(r.status, exit_failure);
  expect_installed();
}

// The install has the system load the driver: its service, the driver's
// host, runs and serves the control device until the uninstall stops it.
TEST_F(Installer, InstallStartsTheDriverHostAndUninstallStopsIt) {
  const os::services svc(root());
  const std::string device = (dir_ / "dev" / "pktsieveOlvara").string();
  auto answers = [&] {
    NTSTATUS st = STATUS_UNSUCCESSFUL;
    auto c = ndis::ControlSocketClient::Connect(device, &st);
    char version[8] = {};
    ULONG got = 0;
    return c && c->Control(pktsieve::kGetVersion, nullptr, 0, version, sizeof version, &got) == STATUS_SUCCESS &&
           std::string(version) == "4.3.0.0";
  };
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  const int pid = svc.running_pid("pktsieveOlvara");
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(answers());
  std::string log;
  ASSERT_TRUE(os::read_file(svc.log_path("pktsieveOlvara"), log));
  EXPECT_NE(log.find("loaded pktsieveOlvara for MS_pktsieveOlvara (oem0.inf)"), std::string::npos) << log;

  // A second host beside it is refused and leaves the first serving.
  os::child_result second = os::run_child({(bin() / "ndis-host").string()}, true);
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_NE(second.output.find("another host runs (pid " + std::to_string(pid) + ")"), std::string::npos)
      << second.output;
  EXPECT_TRUE(answers());

  // A repeated install keeps the running host; a host started again after
  // a stop loads the installed driver again.
  ASSERT_EQ(run({"/Install", "/hide"}).status, exit_success);
  EXPECT_EQ(svc.running_pid("pktsieveOlvara"), pid);
  ASSERT_EQ(svc.stop("pktsieveOlvara", 10000), 0u);
  EXPECT_FALSE(answers());
  ASSERT_EQ(svc.start("pktsieveOlvara", 10000), 0u);
  EXPECT_NE(svc.running_pid("pktsieveOlvara"), 0);
  EXPECT_TRUE(answers());

  const int running = svc.running_pid("pktsieveOlvara");
  const run_result r = run({"/Uninstall", "/hide"});
  EXPECT_EQ(r.output, uninstall_head);
  EXPECT_EQ(r.status, exit_success);
  EXPECT_EQ(svc.running_pid("pktsieveOlvara"), 0);
  EXPECT_FALSE(svc.exists("pktsieveOlvara"));
  std::string stat;  // gone, or a zombie nobody has reaped yet
  if (os::read_file("/proc/" + std::to_string(running) + "/stat", stat)) {
    EXPECT_EQ(stat.substr(stat.rfind(')') + 2, 1), "Z") << "the host process is gone";
  }
  EXPECT_FALSE(answers());
  EXPECT_FALSE(fs::exists(device));
}

// Without the host beside it the install is recorded but the driver cannot
// be loaded: the installer says so and fails.
TEST_F(Installer, InstallWithoutTheDriverHostFails) {
  fs::remove(bin() / "ndis-host");
  const run_result r = run({"/Install", "/hide"});
  EXPECT_EQ(r.output.find(install_head()), 0u) << r.output;
  EXPECT_NE(r.output.find("Couldn't start the pktsieveOlvara service; its log is " + root() +
                          "/services/pktsieveOlvara.log."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.status, exit_failure);
  expect_installed();
}

TEST(ErrorLine, CutsToTheBufferAndKeepsShortLinesWhole) {
  EXPECT_EQ(pktsieve_install::compose_error(0, "%s.", "plain"), "plain.");
  EXPECT_EQ(pktsieve_install::compose_error(0x80070005, "Failed %s.", "x"),
            "Error 0x80070005: Failed x.\n\nPossible cause:\n\nAccess is denied.\n");
  // The system text would end past the buffer: it is cut at 399 characters.
  const std::string text(370, 't');
  const std::string full = "Error 0x80070002: " + text + "\n\nPossible cause:\n\nThe system cannot find the file specified.\n";
  const std::string line = pktsieve_install::compose_error(0x80070002, "%s", text.c_str());
  EXPECT_EQ(line, full.substr(0, 399));
  const std::string longer(1000, 'u');
  EXPECT_EQ(pktsieve_install::compose_error(0, "%s", longer.c_str()), longer.substr(0, 399));
}

}  // namespace
