#pragma once
// Network namespaces for tests.
//
// Tests that discover, broadcast or force addresses must never touch the
// machine's own adapters. This library builds a private network for them out
// of Linux network namespaces joined by veth pairs, and removes it again in
// its destructors (also when a test fails and unwinds).
//
//   netns::Namespace host("host"), cam("cam");
//   netns::Veth link(host, "169.254.0.1/16", cam, "169.254.1.5/16");
//   auto server = cam.Start([] { /* a camera: sockets opened here live in `cam` */ });
//   host.Run([] { /* discovery from 169.254.0.1 reaches the camera */ });
//   server.join();
//
// Several cameras on one segment: put a Bridge in the host namespace and
// Connect every camera namespace to it.
//
//   netns::Bridge lan(host, "169.254.0.1/16");
//   lan.Connect(camA, "169.254.1.5/16");
//   lan.Connect(camB, "169.254.1.5/16");   // the same address twice is fine
//
// Threads and processes:
// - A network namespace belongs to a thread, not to the process. Run and
//   Start enter the namespace on a new thread (setns); every thread that one
//   creates, and every process it forks or spawns, inherits the namespace.
//   The caller's own thread is never moved.
// - Sockets stay in the namespace in which they were created, whichever
//   thread uses them later.
// - /proc/self/net follows the main thread; use /proc/thread-self/net inside
//   a namespace thread.
// - Each namespace is also mounted at /run/netns/<name()>, so
//   `ip netns exec <name> tshark -i <link>` captures inside it while a test runs.
//
// Names: every namespace and link name carries the process id and a counter,
// so ctest may run test cases of many executables in parallel. Link names stay
// within the kernel's 15 characters. Namespaces left behind by a process that
// died are swept away when the next Namespace is made.
//
// Root (CAP_SYS_ADMIN and CAP_NET_ADMIN) is required. Tests check first
// (test_support/requires.h):
//
//   if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
//
// Failures throw std::system_error naming the operation.
//
// Addresses are written "a.b.c.d/len"; tests use 169.254.0.0/16 only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace netns {

namespace detail {
struct NamespaceState;
}

// Empty when network namespaces can be created here; otherwise what is
// missing, as a noun phrase (for a test skip message).
std::string UnavailableReason();

// A fresh network namespace with its loopback link up.
class Namespace {
 public:
  // `tag` is a short word that shows in name() (a few letters are enough).
  explicit Namespace(std::string_view tag = "ns");
  ~Namespace();
  Namespace(Namespace&&) noexcept;
  Namespace& operator=(Namespace&&) noexcept;
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  // Name under /run/netns, for `ip netns exec`.
  const std::string& name() const;
  // Descriptor of the namespace (for setns); valid while this object lives.
  int fd() const;

  // Runs `fn` on a new thread inside the namespace and waits for it. An
  // exception thrown by `fn` is rethrown here.
  void Run(const std::function<void()>& fn) const;
  // Starts `fn` on a new thread inside the namespace. The thread has entered
  // the namespace when Start returns; the caller joins it.
  std::thread Start(std::function<void()> fn) const;

  // Link configuration inside this namespace, by link name.
  void SetLinkUp(const std::string& link, bool up = true) const;
  void AddAddress(const std::string& link, std::string_view cidr) const;
  void DeleteAddress(const std::string& link, std::string_view cidr) const;
  void AddDefaultRoute(const std::string& link, std::string_view gateway) const;
  unsigned LinkIndex(const std::string& link) const;  // 0 when there is no such link

 private:
  friend class Veth;
  friend class Bridge;
  std::shared_ptr<detail::NamespaceState> state_;
};

// A veth pair: end A in one namespace, end B in another, both up, each with
// an optional address (empty text: none). The constructor returns once both
// ends carry traffic. The destructor deletes the pair.
// The pair keeps what it needs of both namespaces alive, so destruction order
// does not matter.
class Veth {
 public:
  Veth(const Namespace& a, std::string_view addressA, const Namespace& b, std::string_view addressB);
  ~Veth();
  Veth(Veth&&) noexcept;
  Veth& operator=(Veth&&) noexcept;
  Veth(const Veth&) = delete;
  Veth& operator=(const Veth&) = delete;

  const std::string& nameA() const { return nameA_; }
  const std::string& nameB() const { return nameB_; }

 private:
  friend class Bridge;
  Veth(std::shared_ptr<detail::NamespaceState> a, std::string_view addressA,
       std::shared_ptr<detail::NamespaceState> b, std::string_view addressB);
  void Release() noexcept;
  std::shared_ptr<detail::NamespaceState> a_, b_;
  std::string nameA_, nameB_;
};

// A bridge (an Ethernet switch with STP off, so ports forward at once) in one
// namespace, up, with an optional address of its own. Each Connect adds a
// veth pair whose near end is a bridge port and whose far end lives in the
// other namespace with the given address. The destructor removes the pairs
// and the bridge.
class Bridge {
 public:
  Bridge(const Namespace& ns, std::string_view address);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Link name of the bridge in its namespace (capture here to see every port).
  const std::string& name() const { return name_; }
  // Returns the link name of the far end in `other`, once the new port and
  // the bridge carry traffic.
  std::string Connect(const Namespace& other, std::string_view address);

 private:
  std::shared_ptr<detail::NamespaceState> ns_;
  std::string name_;
  std::vector<Veth> ports_;
};

}  // namespace netns
