// tsx-receive: receives a GigE Vision camera's stream through the camera
// API and says which image engine carried it.
//
//   tsx-receive [--frames N] [--hold N] [--timeout S] [--width W --height H] CAMERA-ADDRESS
//
// It connects to the camera, starts acquisition and takes N frames (100
// by default), keeping the first --hold of them until the end before it
// gives them back; once it holds them all it says so ("holding N frames").
// Image ids are GVSP block ids: 16 bits that go from 65535 on to 1, or,
// when the camera streams extended ids, the low 32 bits of a 64-bit id.
// SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a closed terminal) ends the
// run: it says what it received, gives its frames back, stops acquisition
// and releases the camera, so the next program connects at once; a second
// one, of any kind, ends it at once.
// Exit statuses: 0 every frame arrived, one run of image ids, and every
// frame was given back; 1 otherwise; 2 usage; 128 + the signal's number
// when interrupted (whatever failed after that).
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tessaron/TessaronAPI.h"

namespace {

int Usage() {
  std::fputs("usage: tsx-receive [--frames N] [--hold N] [--timeout S] [--width W --height H] CAMERA-ADDRESS\n",
             stderr);
  return 2;
}

// The interrupts are blocked in every thread (the library's too: they are
// blocked before it starts) and taken by one thread of their own, so that
// none cuts a blocking call short. The first asks the run to end; any
// second one ends the process at once, by that signal.
sigset_t g_interrupts;
std::atomic<int> g_signal{0};

void EndBySignal(int signal) {
  static const char kAgain[] = "tsx-receive: interrupted again: ending at once\n";
  if (write(STDOUT_FILENO, kAgain, sizeof kAgain - 1) < 0) {
  }
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal ends the process
}

void TakeInterrupts() {
  for (;;) {
    int signal = 0;
    if (sigwait(&g_interrupts, &signal) != 0) continue;
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, signal)) EndBySignal(signal);
  }
}

void CatchInterrupts() {
  sigemptyset(&g_interrupts);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&g_interrupts, s);
  pthread_sigmask(SIG_BLOCK, &g_interrupts, nullptr);
  std::thread(TakeInterrupts).detach();  // lives as long as the process
}

// Said once, where the run sees the interrupt.
void SayInterrupted(unsigned long received, unsigned long frames) {
  static bool said = false;
  if (said) return;
  said = true;
  std::printf("tsx-receive: interrupted after %lu of %lu frames\n", received, frames);
}
// An interrupt decides the status, whatever failed after it.
int Ended(int status, unsigned long received, unsigned long frames) {
  if (!g_signal) return status;
  SayInterrupted(received, frames);
  return 128 + g_signal;
}

// The image id that follows `id` in a run without gaps.
uint32_t NextImageId(uint32_t id, bool extendedIds) {
  if (extendedIds) return id + 1;  // 0 comes only after 2^64 - 1
  return id >= 0xFFFF ? 1 : id + 1;
}

enum class Waited { kImage, kTimeout, kInterrupted };

// Waits for the next image in short slices, so that an interrupt ends the
// wait at once.
Waited WaitForImage(tsx::IDevice& camera, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    if (g_signal.load()) return Waited::kInterrupted;
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    if (left <= 0) return Waited::kTimeout;
    if (camera.WaitForImage(std::min(left, 0.1), 0)) return Waited::kImage;
  }
}

struct Options {
  uint32_t address = 0;
  unsigned long frames = 100, hold = 0;
  double timeout = 3.0;
  long width = 0, height = 0;
};

int Receive(tsx::ITessaronAPI& api, const Options& o) {
  if (api.IsUsingKernelDriver())
    std::printf("tsx-receive: image engine: kernel (filter driver %s)\n", api.GetGevDriverVersion().c_str());
  else
    std::printf("tsx-receive: image engine: socket\n");
  std::fflush(stdout);
  if (g_signal) return Ended(1, 0, o.frames);
  if (!api.FindGevDevice(o.address, 1.0)) {
    std::printf("tsx-receive: no camera answers at that address\n");
    return Ended(1, 0, o.frames);
  }
  const std::vector<tsx::IDevice*> found = api.GetDeviceByIp(o.address);
  if (found.empty() || g_signal) return Ended(1, 0, o.frames);
  tsx::IDevice& camera = *found.front();
  // Room for the held frames and for those that complete while this process
  // waits for the processor (a busy machine stalls it for a few frames).
  if (!camera.SetImageBufferFrameCount(static_cast<uint32_t>(o.hold + 64)) || !camera.Connect()) {
    const unsigned error = api.GetLastError(true);
    // The library sets the camera's heartbeat timeout to four beats.
    if (error == tsx::kErrorTakeControl)
      std::printf("tsx-receive: cannot connect to the camera (error %u): another application holds control of it; "
                  "the camera releases control when that application disconnects, or within its heartbeat timeout "
                  "(%g s for programs of this library) after that application stops\n",
                  error, 4 * api.GetHeartbeatTime());
    else
      std::printf("tsx-receive: cannot connect to the camera (error %u)\n", error);
    return Ended(1, 0, o.frames);
  }
  std::printf("tsx-receive: connected to %s serial %s\n", camera.GetModelName().c_str(),
              camera.GetSerialNumber().c_str());
  if ((o.width && !camera.SetIntegerNodeValue("Width", o.width)) ||
      (o.height && !camera.SetIntegerNodeValue("Height", o.height)) || !camera.CommandNodeExecute("AcquisitionStart")) {
    std::printf("tsx-receive: the camera refused the image size or the start of acquisition\n");
    camera.Disconnect();
    if (g_signal) std::printf("tsx-receive: the camera released\n");
    return Ended(1, 0, o.frames);
  }
  std::string idMode;
  const bool extendedIds = camera.GetStringNodeValue("GevGVSPExtendedIDMode", idMode) && idMode == "On";
  std::fflush(stdout);
  std::vector<tsx::IImageInfo*> held;
  unsigned long received = 0, gaps = 0;
  uint32_t first = 0, last = 0;
  int status = 0;
  while (received < o.frames) {
    tsx::IImageInfo* info = nullptr;
    const Waited waited = g_signal ? Waited::kInterrupted : WaitForImage(camera, o.timeout);
    if (waited == Waited::kInterrupted) {
      SayInterrupted(received, o.frames);
      break;
    }
    if (waited != Waited::kImage || !camera.GetImageInfo(&info, 0) || !info) {
      std::printf("tsx-receive: the stream ended after %lu of %lu frames: no frame within %g s\n", received, o.frames,
                  o.timeout);
      status = 1;
      break;
    }
    const uint32_t id = info->GetImageID();
    if (received == 0) first = id;
    else if (id != NextImageId(last, extendedIds)) ++gaps;
    last = id;
    ++received;
    if (held.size() < o.hold) {
      // Held, the frame stays out of the queue and the next one comes.
      if (!camera.HoldImage(info)) {
        std::printf("tsx-receive: the stream ended after %lu of %lu frames: holding frame %u failed\n", received,
                    o.frames, id);
        status = 1;
        break;
      }
      held.push_back(info);
      if (held.size() == o.hold) std::printf("tsx-receive: holding %lu frames\n", o.hold);
    } else if (!camera.PopImage(info)) {
      // The engine has lost the stream as much as when no frame comes.
      std::printf("tsx-receive: the stream ended after %lu of %lu frames: giving back frame %u failed\n", received,
                  o.frames, id);
      status = 1;
      break;
    }
  }
  if (received)
    std::printf("tsx-receive: received %lu of %lu frames (image ids %u to %u, %lu gaps)\n", received, o.frames, first,
                last, gaps);
  if (gaps && status == 0) status = 1;
  for (tsx::IImageInfo* info : held) {
    if (!camera.PopImage(info)) {
      std::printf("tsx-receive: giving back held frame %u failed\n", info->GetImageID());
      status = 1;
    }
  }
  camera.CommandNodeExecute("AcquisitionStop");
  camera.Disconnect();  // gives control back at once
  if (g_signal) std::printf("tsx-receive: acquisition stopped and the camera released\n");
  return Ended(status, received, o.frames);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    int i = 1;
    for (; i + 1 < argc; i += 2) {
      const std::string a = argv[i], v = argv[i + 1];
      if (a == "--frames") o.frames = std::stoul(v);
      else if (a == "--hold") o.hold = std::stoul(v);
      else if (a == "--timeout") o.timeout = std::stod(v);
      else if (a == "--width") o.width = std::stol(v);
      else if (a == "--height") o.height = std::stol(v);
      else break;
    }
    in_addr a{};
    if (i != argc - 1 || inet_pton(AF_INET, argv[i], &a) != 1 || o.frames == 0) return Usage();
    o.address = ntohl(a.s_addr);
  } catch (const std::exception&) {
    return Usage();
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CatchInterrupts();
  try {
    tsx::TessaronAPIPtr api = tsx::CreateTessaronAPI();
    return Receive(*api, o);
  } catch (const std::exception& e) {
    std::printf("tsx-receive: the camera API did not start: %s\n", e.what());
    return Ended(1, 0, o.frames);
  }
}
