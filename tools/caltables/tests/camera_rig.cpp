/*
 * Builds a closed network of namespaces with simulated cameras, runs the library or a program
 * inside it, and collects what passes over the terminal and the wire. CameraRig gives each camera
 * a namespace bridged to the host's, and the library, the terminal run and the capture are started
 * from within a namespace's Run. A capture has an order of use: construct it, cause the traffic,
 * wait for the packets with WaitFor, Stop it, then read them with Fields. WaitFor itself polls
 * through Fields while the capture is still writing its file.
 */
#include "camera_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace caltables_test {

// Starts from the built-in description, so a description already set in the config is replaced.
void SetReceiveBufferLength(gigecam::CameraConfig& config, uint32_t length) {
  std::string xml = gigecam::DefaultDescription();
  const std::string node = "<Register Name=\"STR_HWmRxBuffer\"";
  const std::size_t at = xml.find(node);
  const std::string old = "<Length>1028</Length>";
  // Searches from the node onwards, so an equal length in an earlier register is left alone. If
  // the node was not found, this search starts at npos and fails too.
  const std::size_t len = xml.find(old, at);
  if (at == std::string::npos || len == std::string::npos) throw std::logic_error("no receive buffer node");
  xml.replace(len, old.size(), "<Length>" + std::to_string(length) + "</Length>");
  config.xml = xml;
  config.hardwareMonitor.rxBufferLength = length;
}

namespace {

gigecam::CameraConfig CameraAt(uint32_t ip, uint64_t mac, const std::string& serial) {
  gigecam::CameraConfig c;
  c.placement.bindAddress = "0.0.0.0";
  c.identity.ip = ip;
  c.identity.subnetMask = 0xFFFF0000;
  c.identity.mac = mac;
  c.identity.serialNumber = serial;
  // The low 20 bits of the MAC, in decimal, make the serials differ between cameras: kCameraMac
  // ends in 00001, which gives "00000071".
  c.hardwareMonitor.firmware.serial = "0000007" + std::to_string(mac & 0xFFFFF);
  return c;
}

}  // namespace

CameraRig::CameraRig(const std::function<void(gigecam::CameraConfig&)>& tune) {
  gigecam::CameraConfig c = CameraAt(kCameraIp, kCameraMac, "CT0001");
  // Has to come before Start, which builds the camera from this config. An empty function leaves
  // the defaults.
  if (tune) tune(c);
  Start(c);
}

CameraRig::~CameraRig() {
  // Stops the cameras while their namespaces and the bridge still exist; the members are destroyed
  // only after this body.
  for (auto& c : cameras_) c->stop();
}

void CameraRig::WithLibrary(const std::function<void(tsx::ICameraAPIInterface)>& body) const {
  host_.Run([&] {
    tsx::InitCameraAPI();
    // Declared before `api`, so it is destroyed after it: the interface goes first, then the API
    // ends. This also holds when the body throws.
    struct End {
      ~End() { tsx::ExitCameraAPI(); }
    } end;
    tsx::ICameraAPIInterface api;
    api.GetCameraAPI();
    body(api);
  });
}

gigecam::Camera& CameraRig::AddCamera(uint32_t ip, uint64_t mac, const std::string& serial) {
  return Start(CameraAt(ip, mac, serial));
}

gigecam::Camera& CameraRig::Start(gigecam::CameraConfig c) {
  // The namespace must exist first, since Connect needs it and the camera's config needs its name.
  // Both lists hold pointers, so references returned earlier stay valid when a list grows.
  spaces_.push_back(std::make_unique<netns::Namespace>("cam"));
  c.placement.netns = spaces_.back()->name();
  c.placement.interface = bridge_.Connect(*spaces_.back(), "");
  cameras_.push_back(std::make_unique<gigecam::Camera>(c));
  cameras_.back()->start();
  return *cameras_.back();
}

Session RunUnderTerminal(const netns::Namespace& ns, const std::string& program, const std::string& input,
                         const std::string& workingDirectory, const Interrupt& interrupt) {
  Session session;
  ns.Run([&] {
    int master = -1, slave = -1;
    termios mode{};
    ::cfmakeraw(&mode);
    // cfmakeraw has switched off echo, output translation and line mode. Line mode is needed again
    // because the end-of-input character, 4, works only there.
    mode.c_lflag |= ICANON;  // lines, as a user types them; no echo
    mode.c_iflag |= ICRNL;
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VMIN] = 1;
    if (::openpty(&master, &slave, nullptr, &mode, nullptr) != 0) throw std::runtime_error("openpty");
    char errorsTemplate[] = "/tmp/caltables_stderr_XXXXXX";
    const int errors = ::mkstemp(errorsTemplate);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program starts, so a relative program path would be
    // looked up from the working directory.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (rc != 0) {
      ::close(master);
      throw std::runtime_error("cannot start " + program);
    }

    // The terminal keeps the typed lines until the tool reads them.
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(master, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    // Read until the tool has exited and closed the terminal; a tool that
    // hangs is ended after a minute so that the test fails instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    // Without a signal to send, the interrupt counts as done from the start.
    bool interrupted = interrupt.signal == 0;
    const auto waitsAtPrompt = [&] {
      const std::string& out = session.output;
      // The size is compared first, as the subtraction below would wrap around for output shorter
      // than the prompt.
      return out.size() >= interrupt.prompt.size() &&
             out.compare(out.size() - interrupt.prompt.size(), interrupt.prompt.size(), interrupt.prompt) == 0;
    };
    for (;;) {
      pollfd p{master, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        session.output += "<killed: no exit within a minute>";
        break;
      }
      // While an interrupt is pending, poll waits at most 500 ms, so a timeout means half a second
      // of silence. With 300 ms left before the deadline it waits only those.
      const int quiet = interrupted ? int(left.count()) : std::min(int(left.count()), 500);
      // Timeouts and errors both go back to the top, where the deadline is checked again.
      if (::poll(&p, 1, quiet) <= 0) {
        if (!interrupted && waitsAtPrompt()) {
          ::kill(pid, interrupt.signal);
          interrupted = true;
        }
        continue;
      }
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the last slave descriptor is closed
      session.output.append(buf, std::size_t(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool killed at the deadline has status -1 and signal 9.
    session.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    session.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ::close(master);
    if (errors >= 0) {
      ::lseek(errors, 0, SEEK_SET);
      // The child wrote through a duplicate of this descriptor and shares its file offset, so
      // without the seek above the read would start at the end and find nothing.
      for (ssize_t n; (n = ::read(errors, buf, sizeof buf)) > 0;) session.errors.append(buf, std::size_t(n));
      ::close(errors);
      ::unlink(errorsTemplate);
    }
  });
  return session;
}

namespace {

// Runs a program found on PATH with its output into `out` (may be null:
// discarded) and its errors into `errors`; returns its pid, -1 when it did
// not start.
pid_t Start(std::vector<std::string> args, const std::string& out, const std::string& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, a parameter taken by value that lives until the
  // spawn is done. The list must end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

GvcpCapture::GvcpCapture(const netns::Namespace& ns, const std::string& link) {
  char dir[] = "/tmp/caltables_capture_XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = dir;
  file_ = folder_ + "/gvcp.pcapng";
  log_ = folder_ + "/tshark.log";
  // The child inherits the network namespace of the thread that starts it, so the spawn has to
  // happen inside Run for tshark to see the link.
  ns.Run([&] { pid_ = Start({"tshark", "-q", "-i", link, "-f", "udp port 3956", "-w", file_}, "", log_); });
  // Capturing once dumpcap says so.
  for (int i = 0; i < 400 && pid_ > 0; ++i) {
    // Returning only now keeps the first packets of a test from being missed. The loop gives up
    // after 400 waits of 25 ms, about 10 seconds, without an error.
    if (ReadFile(log_).find("Capturing on") != std::string::npos) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // tshark ended early and has been reaped here. -1 makes a later Stop return false without
      // waiting for it again.
      pid_ = -1;
      return;
    }
    ::usleep(25000);
  }
}

GvcpCapture::~GvcpCapture() {
  Stop();
  // With an error code the removal reports failure through it instead of throwing out of a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool GvcpCapture::Stop() {
  // Covers a capture that did not start and a second call, such as the destructor's after an
  // explicit Stop. The guard matters: kill with -1 would signal every process it may reach, and
  // with 0 the whole process group.
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGINT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
  return true;
}

bool GvcpCapture::WaitFor(const std::string& filter, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each look runs tshark over the whole file again and counts the lines, one per matching packet.
  while (Fields(filter, {"frame.number"}).size() < count)
    if (std::chrono::steady_clock::now() > deadline) return false;
  return true;
}

std::vector<std::string> GvcpCapture::Fields(const std::string& filter, const std::vector<std::string>& fields) const {
  std::vector<std::string> args{"tshark", "-r", file_, "-Y", filter, "-T", "fields", "-E", "separator=/s"};
  for (const auto& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  // Each call overwrites the same two files, so calls on one capture must not overlap.
  const std::string out = folder_ + "/fields.txt", errors = folder_ + "/fields.log";
  const pid_t pid = Start(args, out, errors);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  const std::string text = ReadFile(out);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // Without a final line break `end` is npos, and substr then takes the rest of the text.
    // "a\nb\n" gives two lines, with no empty one at the end.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

TempFolder::TempFolder() {
  // A writable array, because mkdtemp puts the chosen name in place of the X characters.
  char name[] = "/tmp/caltables_test_XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = name;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace caltables_test
