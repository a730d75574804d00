/*
 * Installs or removes a network filter driver from the command line and reports the outcome as an
 * exit status. A run first refuses to go on while some process holds one of the library files,
 * then reads the switches and enters install or uninstall. Both change the network configuration
 * under its write lock, taken by acquire and given back by release. Install records the driver
 * store's name for the INF in the registry, and uninstall reads it to find the copy to delete. The
 * driver's service starts after the component is installed and stops before the store copy is
 * deleted.
 */
#include "installer.h"

#include "os/atomic_file.h"
#include "os/child_process.h"
#include "os/console_title.h"
#include "os/driver_store.h"
#include "os/key_store.h"
#include "os/message_box.h"
#include "os/module_scan.h"
#include "os/net_config.h"
#include "os/services.h"
#include "os/win_status.h"

#include <strings.h>

#include <algorithm>
#include <memory>

namespace pktsieve_install {

const char* const library_files[12] = {
    "Tessaron.dll",        "Tessaron_NET.dll",    "Parvex.dll",           "Parvex_32bit.dll",
    "Parvex_64bit.dll",    "Parvex_NET.dll",      "libTessaron.so",       "libTessaron_NET.so",
    "libParvex.so",        "libParvex_32bit.so",  "libParvex_64bit.so",   "libParvex_NET.so"};

namespace {

constexpr const char* console_title = "Installing GigeEVision Driver";
constexpr const char* friendly_name = "GigEVision Filter Driver";
constexpr const char* component_id = "MS_pktsieveOlvara";
constexpr const char* inf_file = "pktsieveOlvara.inf";
constexpr const char* lock_client = "pktsieve-install";
constexpr const char* tessaron_key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLVARA\\Tessaron";
// Links two separate runs: install writes the store's file name under this value, and uninstall
// and nothing_installed look it up again.
constexpr const char* oem_value = "pktsieveOemFile";
constexpr const char* usage_text = "Usage:\n\tpktsieve-install /install | /uninstall [/v | /hide]\n";
// Counts the terminating zero: paths are accepted up to 259 characters and refused from 260.
constexpr std::size_t max_path = 260;
constexpr unsigned lock_wait_ms = 5000;
// The driver's service: the kernel layer's host, beside this program, loads
// the installed driver as the system would.
constexpr const char* service_name = "pktsieveOlvara";
constexpr const char* host_program = "ndis-host";
constexpr unsigned service_wait_ms = 10000;

// Code 0 means no system error and gives the formatted text alone. Code 5 with the text "x" gives
// "Error 0x5: x", followed by a "Possible cause" paragraph if the system has a message for it.
// Uses up `args`; the caller still has to call va_end.
std::string vcompose(std::uint32_t code, const char* format, va_list args) {
  char line[error_line_size];
  std::size_t len = 0;
  // Each piece is cut where the line ends; len stays below the buffer size.
  auto append = [&](int n) {
    // snprintf returns the length the whole piece would have had, not what fitted. With a 100-byte
    // buffer, 90 used and a piece of 40, len becomes 99 and not 130, so `sizeof line - len` cannot
    // wrap around. A negative result leaves len as it was.
    if (n > 0) len = std::min(len + static_cast<std::size_t>(n), sizeof line - 1);
  };
  line[0] = '\0';
  if (code != 0) append(std::snprintf(line, sizeof line, "Error %#lx: ", static_cast<unsigned long>(code)));
  append(std::vsnprintf(line + len, sizeof line - len, format, args));
  if (code != 0) {
    const std::string cause = os::system_message(code);
    if (!cause.empty()) append(std::snprintf(line + len, sizeof line - len, "\n\nPossible cause:\n\n%s", cause.c_str()));
  }
  return std::string(line, len);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string file_part(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Keeps the trailing slash, so a file name can be appended directly: "/opt/a/b" gives "/opt/a/",
// and "b" gives an empty string.
std::string folder_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class installer {
 public:
  explicit installer(const context& ctx) : ctx_(ctx) {}

  int main(const std::vector<std::string>& args);

 private:
  // The format is argument 2 for the attribute because the implicit `this` counts as argument 1.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(ctx_.out, format, ap);
    va_end(ap);
  }
  // Adds no newline of its own, and one at the end of the format lands before the "Possible cause"
  // part. The finished line goes out through fputs, so a percent sign in a system message is not
  // taken as a format.
  void print_error(std::uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    va_list ap;
    va_start(ap, format);
    const std::string line = vcompose(code, format, ap);
    va_end(ap);
    std::fputs(line.c_str(), ctx_.out);
  }

  enum class scan_result { none, held, failed };
  scan_result library_holders() const;
  std::string inf_path() const;
  // With /hide no box is shown and the answer counts as yes; otherwise anything but OK is a
  // refusal.
  bool confirm(const char* text) const {
    return !confirm_ || os::show_message_box(ctx_.state_root, text, friendly_name, "okcancel|information") ==
                            os::box_answer::ok;
  }
  std::uint32_t acquire(bool take_lock, std::unique_ptr<os::net_config>& cfg, std::string& holder) const;
  std::uint32_t release(std::unique_ptr<os::net_config>& cfg, bool has_lock) const;
  void lock_report(std::uint32_t code, const std::string& holder, const char* text);
  std::uint32_t install_component(os::net_config& cfg, const std::string& inf, std::string& oem_path);
  std::uint32_t install_filter_driver(const std::string& inf);
  void record_oem_name(const std::string& oem_path);
  bool start_driver_service();
  bool stop_driver_service();
  bool nothing_installed() const;
  int install();
  int uninstall();

  // Held by reference, so the context has to outlive the installer; run keeps to this by using the
  // installer only within its own call.
  const context& ctx_;
  bool confirm_ = true;
  // Set when the store name could not be recorded. The installation still goes on to the end, and
  // only the exit status turns to failure.
  bool record_failed_ = false;
};

// A scan that could not be done is kept apart from one that found nothing, so main stops instead
// of assuming that the libraries are free.
installer::scan_result installer::library_holders() const {
  const std::vector<std::string> names(std::begin(library_files), std::end(library_files));
  const os::module_scan native = os::scan_module_holders(names, true);
  if (!native.taken) return scan_result::failed;
  if (!native.holders.empty()) return scan_result::held;
  // The scan program beside this one covers the other word size.
  std::vector<std::string> argv{folder_part(ctx_.program_path) + "lockscan32"};
  argv.insert(argv.end(), names.begin(), names.end());
  const os::child_result r = os::run_child(argv, true);
  if (!r.started) return scan_result::failed;
  // The scan program answers by exit code: 1 for a holder found, 0 for none. Other codes count as
  // a failed scan.
  if (r.exit_code == 1) return scan_result::held;
  return r.exit_code == 0 ? scan_result::none : scan_result::failed;
}

// An empty result stands for both an unknown program path and a path too long; callers have to
// test for it before using the path.
std::string installer::inf_path() const {
  if (ctx_.program_path.empty()) return {};
  const std::string path = folder_part(ctx_.program_path) + inf_file;
  return path.size() < max_path ? path : std::string();
}

// On success cfg owns an initialized object, which the caller hands back through release with the
// same lock flag. On failure cfg is null and must not be released; holder may then name the
// program that has the lock.
std::uint32_t installer::acquire(bool take_lock, std::unique_ptr<os::net_config>& cfg, std::string& holder) const {
  cfg.reset();
  holder.clear();
  auto made = std::make_unique<os::net_config>(ctx_.state_root);
  if (take_lock) {
    std::uint32_t r = made->acquire_write_lock(lock_wait_ms, lock_client, holder);
    // s_false is a success code by HRESULT convention, yet here the lock was not obtained. It is
    // turned into an error that lock_report recognizes.
    if (r == os::hr::s_false) return os::hr::netcfg_e_no_write_lock;
    if (r != os::hr::ok) return r;
  }
  if (std::uint32_t r = made->initialize()) return r;  // the lock goes with `made`
  cfg = std::move(made);
  return os::hr::ok;
}

// Uninitializes before unlocking, so the lock covers the object's whole initialized time. If
// uninitialize fails, the explicit unlock is skipped and cfg is destroyed all the same. Needs a
// non-null cfg.
std::uint32_t installer::release(std::unique_ptr<os::net_config>& cfg, bool has_lock) const {
  std::uint32_t r = cfg->uninitialize();
  if (r == os::hr::ok && has_lock) r = cfg->release_write_lock();
  cfg.reset();
  return r;
}

void installer::lock_report(std::uint32_t code, const std::string& holder, const char* text) {
  if (code == os::hr::netcfg_e_no_write_lock && !holder.empty())
    print_error(code, "%s currently holds the lock, try later.", holder.c_str());
  else
    print_error(code, "%s", text);
}

// Copies the INF into the driver store first and hands its path there back in oem_path; the
// component is installed only after that succeeds. Store errors are Win32 codes and are converted,
// so the caller sees one kind of code.
std::uint32_t installer::install_component(os::net_config& cfg, const std::string& inf, std::string& oem_path) {
  if (!inf.empty()) {
    const std::string location = folder_part(inf).substr(0, max_path - 1);
    const std::uint32_t e = os::driver_store(ctx_.state_root).copy_inf(inf, location, oem_path);
    if (e != os::win32::success) return os::hresult_from_win32(e);
    if (oem_path.size() >= max_path) return os::hresult_from_win32(os::win32::insufficient_buffer);
  }
  std::uint32_t r = cfg.query_class(os::netservice_class_guid);
  if (r == os::hr::ok) r = cfg.install(os::netservice_class_guid, component_id);
  // Runs only after a plain ok. If install asks for a reboot, that result is returned without this
  // apply, and install_filter_driver makes the call instead.
  if (r == os::hr::ok) r = cfg.apply();
  return r;
}

void installer::record_oem_name(const std::string& oem_path) {
  const os::key_store reg(ctx_.state_root);
  const std::string oem_name = file_part(oem_path);
  // The result is not looked at: whether the key is new or was already there, the open that
  // follows decides if it can be used.
  reg.create_key(tessaron_key);
  if (reg.open_key(tessaron_key) != os::win32::success) {
    print("RegOpenKeyEx Tessaron failed.\n");
    record_failed_ = true;
  } else if (reg.set_string(tessaron_key, oem_value, oem_name) != os::win32::success) {
    print("RegSetValueEx pktsieve NetService failed.\n");
    record_failed_ = true;
  }
}

std::uint32_t installer::install_filter_driver(const std::string& inf) {
  std::unique_ptr<os::net_config> cfg;
  std::string holder;
  // A first try without the lock: trouble is reported but does not end the installation. The
  // locked attempt below decides.
  std::uint32_t r = acquire(false, cfg, holder);
  if (r == os::hr::ok)
    release(cfg, false);
  else
    lock_report(r, holder, "Couldn't the get notify object interface.");
  r = acquire(true, cfg, holder);
  if (r != os::hr::ok) {
    lock_report(r, holder, "Couldn't the get notify object interface.");
    return r;
  }
  std::string oem_path;
  r = install_component(*cfg, inf, oem_path);
  // A wanted reboot counts as installed. The name is recorded while the write lock is still held,
  // and the result of the last apply becomes the result of the function. A cancelled installation
  // gets no message here.
  if (r == os::hr::ok || r == os::hr::netcfg_s_reboot) {
    record_oem_name(oem_path);
    r = cfg->apply();
  } else if (r != os::hr::cancelled) {
    print_error(r, "Couldn't install the network component.");
  }
  release(cfg, true);
  return r;
}

bool installer::start_driver_service() {
  const os::services svc(ctx_.state_root);
  svc.remove(service_name);  // a record of an earlier install may name another host
  std::uint32_t e = svc.create(service_name, {folder_part(ctx_.program_path) + host_program});
  if (e == os::win32::success) e = svc.start(service_name, service_wait_ms);
  // A service that is already running is what was wanted, so it counts as started.
  if (e == os::win32::success || e == os::win32::service_already_running) return true;
  print_error(os::hresult_from_win32(e), "Couldn't start the %s service; its log is %s.\n", service_name,
              svc.log_path(service_name).c_str());
  return false;
}

bool installer::stop_driver_service() {
  const os::services svc(ctx_.state_root);
  // The goal is that nothing runs, so a service that is inactive or does not exist counts as
  // stopped. The record is removed whatever stop returned, and only stop's result is judged.
  const std::uint32_t e = svc.stop(service_name, service_wait_ms);
  svc.remove(service_name);
  if (e == os::win32::success || e == os::win32::service_not_active || e == os::win32::service_does_not_exist)
    return true;
  print_error(os::hresult_from_win32(e), "Couldn't stop the %s service.\n", service_name);
  return false;
}

int installer::install() {
  print("Installing %s...\n", friendly_name);
  if (!confirm("Installing Driver...")) return exit_cancelled;
  const std::string inf = inf_path();
  if (inf.empty()) {
    print("Unable to get INF file path.\n");
    return exit_failure;
  }
  print("INF Path: %s\n", inf.c_str());
  print("PnpID: %s\n", component_id);
  const std::uint32_t r = install_filter_driver(inf);
  if (r != os::hr::ok && r != os::hr::netcfg_s_reboot) {
    print_error(r, "InstallSpecifiedComponent\n");
    return r == os::hr::cancelled ? exit_cancelled : exit_failure;
  }
  // Reached only with the component installed, since the service has to load that driver. A
  // failure here leaves the component in place.
  if (!start_driver_service()) return exit_failure;
  return record_failed_ ? exit_failure : exit_success;
}

// No network component, and in the driver store neither the copy the
// registry names nor any copy of this INF: nothing left to remove.
bool installer::nothing_installed() const {
  for (const auto& c : os::installed_components(ctx_.state_root))
    if (c.id == component_id) return false;
  const os::driver_store store(ctx_.state_root);
  const std::vector<std::string> copies = store.list();
  std::string oem_name;
  // The value counts only while the store still lists the file it names: uninstall has no step
  // that clears it, so it can outlast the copy.
  if (os::key_store(ctx_.state_root).query_string(tessaron_key, oem_value, oem_name, 256) == os::win32::success &&
      std::find(copies.begin(), copies.end(), oem_name) != copies.end())
    return false;
  std::string ours;
  const std::string inf = inf_path();
  if (inf.empty() || !os::read_file(inf, ours)) return false;  // cannot tell: the full uninstall reports
  for (const auto& name : copies) {
    std::string copy;
    // The store keeps copies under names of its own, so a copy of this INF is recognized by equal
    // content.
    if (os::read_file(store.folder() + "/" + name, copy) && copy == ours) return false;
  }
  return true;
}

int installer::uninstall() {
  print("Uninstalling %s...\n", friendly_name);
  if (nothing_installed()) {
    print("The filter driver is not installed.\n");
    return exit_failure;
  }
  if (!confirm("Uninstalling Driver...")) return exit_cancelled;
  bool failed = false;
  // Kept apart from `failed` because the two can both be true: a component that was never there is
  // reported as a failure, yet the service and the store copy are still cleared away.
  bool gone = false;  // the component was removed or was never there
  std::unique_ptr<os::net_config> cfg;
  std::string holder;
  std::uint32_t r = acquire(true, cfg, holder);
  if (r != os::hr::ok) {
    lock_report(r, holder, "Couldn't get the notify object interface.");
    failed = true;
  } else {
    os::net_component component;
    r = cfg->find_component(component_id, component);
    if (r != os::hr::ok) {
      print_error(r, "Couldn't get an interface pointer to %s.", component_id);
      failed = true;
      // s_false from find_component means there is no such component, as after an installation
      // that stopped halfway; other errors leave its presence open.
      gone = r == os::hr::s_false;
    } else if ((r = cfg->query_class(component.class_guid)) != os::hr::ok) {
      print_error(r, "Couldn't get a pointer to class interface of %s.", component_id);
      failed = true;
    } else if (r = cfg->deinstall(component_id); r != os::hr::ok && r != os::hr::netcfg_s_reboot) {
      print_error(r, "Failed to uninstall %s.", component_id);
      failed = true;
    } else if (r = cfg->apply(); r != os::hr::ok && r != os::hr::netcfg_s_reboot) {
      // The component is already deinstalled here, but without a successful apply `gone` stays
      // false and the store copy is kept.
      print_error(r, "Couldn't apply the changes after uninstalling %s.", component_id);
      failed = true;
    } else {
      gone = true;
    }
    release(cfg, true);
  }
  if (!gone) {
    print("The driver store copy was kept: %s was not removed.\n", component_id);
    return exit_failure;
  }
  // A failed stop does not keep the store copy from being removed; it only turns the exit status
  // to failure.
  if (!stop_driver_service()) failed = true;

  const os::key_store reg(ctx_.state_root);
  std::string oem_name;
  if (reg.query_string(tessaron_key, oem_value, oem_name, 256) != os::win32::success) {
    const std::string inf = inf_path();
    if (inf.empty()) {
      print("Unable to get INF file path.\n");
      return exit_failure;
    }
    std::string oem_path;
    // Without a recorded name the INF is copied for the sake of the store name that comes back in
    // oem_path; the copy under that name is then removed below.
    if (os::driver_store(ctx_.state_root).copy_inf(inf, folder_part(inf), oem_path) != os::win32::success ||
        oem_path.size() >= max_path) {
      print("Return FALSE SetupCopyOEMInfW\n");
      return exit_failure;
    }
    oem_name = file_part(oem_path);
  }
  if (const std::uint32_t e = os::driver_store(ctx_.state_root).uninstall_inf(oem_name)) {
    print("SetupUninstallOEMInf failed. oemInfFile = %s. GetLastError() = %x\n", oem_name.c_str(), e);
    return exit_failure;
  }
  return failed ? exit_failure : exit_success;
}

// The arguments do not include the program name: args[0] is the action and args[1] an optional
// switch, both in any letter case. The library check comes before they are read, so even a wrong
// command line ends with exit_refused while a library is held.
int installer::main(const std::vector<std::string>& args) {
  os::set_console_title(console_title);
  switch (library_holders()) {
    case scan_result::held:
      print("Unable to (un)install  GigEVision filter driver while TessaronClient is still running!");
      return exit_refused;
    case scan_result::failed:
      print("Unable to check which processes use the GigEVision library.\n");
      return exit_scan_failed;
    case scan_result::none:
      break;
  }
  // Two or more arguments set the switch and none ends with the usage text, so args[0] exists
  // further down. A single argument leaves the confirmation box on.
  if (args.size() >= 2) {
    if (strcasecmp(args[1].c_str(), "/v") == 0) {
      confirm_ = true;
    } else if (strcasecmp(args[1].c_str(), "/hide") == 0) {
      confirm_ = false;
    } else {
      print("%s", usage_text);
      return exit_usage;
    }
  } else if (args.empty()) {
    print("%s", usage_text);
    return exit_usage;
  }
  if (strcasecmp(args[0].c_str(), "/Install") == 0) return install();
  if (strcasecmp(args[0].c_str(), "/Uninstall") == 0) return uninstall();
  print("%s", usage_text);
  return exit_usage;
}

}  // namespace

// Gives callers the text print_error would write, as a string, cut at the same line size.
std::string compose_error(std::uint32_t code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string line = vcompose(code, format, ap);
  va_end(ap);
  return line;
}

// Each run gets a new installer, so neither the /hide choice nor a failed record carries over. The
// flush puts the messages out before the caller sees the status.
int run(const std::vector<std::string>& args, const context& ctx) {
  installer program(ctx);
  const int status = program.main(args);
  std::fflush(ctx.out);
  return status;
}

}  // namespace pktsieve_install
