/*
 * Builds a set of network namespaces with simulated cameras, runs the netassign binary inside the
 * host one and records GVCP traffic there with tshark. Spawn is the shared way to run a program to
 * its end: CameraNetwork::Run uses it for the binary, and the capture's readers use it for a
 * second tshark over the recorded file. The recording tshark is started separately, because it has
 * to keep running while the test goes on. Stop ends it and waits for it, so call Stop before
 * counting packets.
 */
#include "camera_network.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace netassign_test {
namespace {


// The result points into the strings of args, so args must outlive it and stay unchanged until the
// spawn call. The closing null marks the end of the list for exec.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program (searched on PATH), waits for it, returns its status and
// standard output. Called from a namespace thread, so the child lives there.
ProcessResult Spawn(std::vector<std::string> args, const std::string& input) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's ends. With its own copy of in[1] it
  // would never see the end of its input. The dup2 copies on 0 and 1 do not carry the flag and
  // stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  auto argv = Argv(args);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawnp returns the error number itself. On failure there is no child to wait for, just
  // the two remaining pipe ends to close.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  // Small inputs fit the pipe; the program reads them as it goes.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ProcessResult result;
  std::array<char, 4096> buf;
  // Reads to the end before waiting: a child blocked on a full pipe would never exit. The end
  // arrives because the parent's own out[1] is closed above.
  for (ssize_t n; (n = ::read(out[0], buf.data(), buf.size())) > 0;) result.output.append(buf.data(), static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

CameraNetwork::CameraNetwork() : host_("host"), bridge_(host_, "169.254.0.1/16") {}

CameraNetwork::~CameraNetwork() {
  // Stops the cameras while their namespaces and the bridge still exist; the members are destroyed
  // after this body, in reverse order of declaration.
  for (auto& c : cameras_) c->stop();
}

gigecam::Camera& CameraNetwork::AddCamera(std::uint32_t ip, std::uint32_t mask, std::uint64_t mac, int answerDelayMs,
                                          const std::function<void(gigecam::CameraConfig&)>& tune) {
  cameraSpaces_.push_back(std::make_unique<netns::Namespace>("cam"));
  const netns::Namespace& space = *cameraSpaces_.back();
  const std::string link = bridge_.Connect(space, "");

  gigecam::CameraConfig config;
  config.identity.mac = mac;
  config.identity.ip = ip;
  config.identity.subnetMask = mask;
  config.placement.bindAddress = "0.0.0.0";
  config.placement.netns = space.name();
  config.placement.interface = link;
  if (answerDelayMs > 0) {
    config.faults.delay = std::chrono::milliseconds(answerDelayMs);
    config.faults.only = {tsx::gvcp::Command::Discovery};
  }
  // Runs last, so it can override everything set above. A tune that assigns faults.only, for
  // example, replaces the limit to Discovery.
  if (tune) tune(config);
  cameras_.push_back(std::make_unique<gigecam::Camera>(config));
  cameras_.back()->start();
  return *cameras_.back();
}

ProcessResult CameraNetwork::Run(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> command{NETASSIGN_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  ProcessResult result;
  host_.Run([&] { result = Spawn(command, input); });
  return result;
}

GvcpCapture::GvcpCapture(const netns::Namespace& ns, const std::string& link) {
  char dir[] = "/tmp/netassign_capture_XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  file_ = std::string(dir) + "/gvcp.pcapng";
  log_ = std::string(dir) + "/tshark.log";
  ns.Run([&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The wait loop below looks for tshark's start message in this log, so standard error has to
    // go there.
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"tshark", "-q", "-i", link, "-f", "udp port 3956", "-w", file_};
    auto argv = Argv(args);
    pid_t pid = -1;
    // A failed start does not throw: pid_ stays -1, the wait loop is skipped and Stop returns
    // false.
    if (::posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
  });
  // Wait until dumpcap reports that it captures.
  for (int i = 0; i < 200 && pid_ > 0; ++i) {
    // Reopened each round to see newly written text. 200 rounds of 50 ms bound the wait to about
    // ten seconds.
    std::ifstream log(log_);
    std::stringstream text;
    text << log.rdbuf();
    if (text.str().find("Capturing on") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

GvcpCapture::~GvcpCapture() {
  Stop();
  ::unlink(file_.c_str());
  ::unlink(log_.c_str());
  ::rmdir(file_.substr(0, file_.rfind('/')).c_str());
}

bool GvcpCapture::Stop() {
  // Makes a second Stop, such as the destructor's, do nothing. It also keeps 0 and -1 away from
  // kill, where they address whole groups of processes.
  if (pid_ <= 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last packets land
  ::kill(pid_, SIGINT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
  return true;
}

namespace {

std::string Read(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  return Spawn(copy, "").output;
}

}  // namespace

int GvcpCapture::GvcpPackets() const {
  const std::string out = Read({"tshark", "-r", file_, "-Y", "gvcp", "-T", "fields", "-e", "frame.number"});
  int n = 0;
  // tshark prints one frame number per line, so "1\n4\n" counts as 2.
  for (char c : out) n += c == '\n';
  return n;
}

std::string GvcpCapture::MalformedReport() const { return Read({"tshark", "-r", file_, "-Y", "_ws.malformed"}); }

}  // namespace netassign_test
