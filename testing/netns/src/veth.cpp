/*
 * Creates veth pairs and bridges with one netlink request each and deletes them when the owning
 * object goes. Construction makes the link first, then sets addresses, brings it up and, for a
 * veth, waits for both ends; a failure after creation deletes the link before the exception
 * leaves. A Bridge owns the Veth of each port, whose A end sits in the bridge's namespace. Shared
 * namespace state keeps descriptors and sockets usable for as long as a link object needs them.
 */
#include <sys/socket.h>

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>

#include "namespace_state.h"
#include "netns/netns.h"

namespace netns {

Veth::Veth(const Namespace& a, std::string_view addressA, const Namespace& b, std::string_view addressB)
    : Veth(a.state_, addressA, b.state_, addressB) {}

Veth::Veth(std::shared_ptr<detail::NamespaceState> a, std::string_view addressA,
           std::shared_ptr<detail::NamespaceState> b, std::string_view addressB)
    : a_(std::move(a)), b_(std::move(b)), nameA_(detail::UniqueName("v", "a")), nameB_(nameA_) {
  // UniqueName put the suffix last, so v12_3a becomes v12_3b.
  nameB_.back() = 'b';

  // Created from namespace A's socket: the pair appears in A, and the peer
  // is placed straight into B.
  detail::RtMessage m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, nameA_);
  m.BeginNest(IFLA_LINKINFO);
  m.AddString(IFLA_INFO_KIND, "veth");
  m.BeginNest(IFLA_INFO_DATA);
  m.BeginNest(VETH_INFO_PEER);
  // The peer nest opens with an interface header of its own, ahead of its attributes.
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, nameB_);
  m.AddU32(IFLA_NET_NS_FD, static_cast<std::uint32_t>(b_->fd));
  m.EndNest();
  m.EndNest();
  m.EndNest();
  {
    std::lock_guard<std::mutex> hold(a_->lock);
    a_->netlink->Request(m, ("create veth " + nameA_).c_str());
  }
  try {
    if (!addressA.empty()) a_->ChangeAddress(nameA_, addressA, true);
    if (!addressB.empty()) b_->ChangeAddress(nameB_, addressB, true);
    a_->SetLinkUp(nameA_, true);
    b_->SetLinkUp(nameB_, true);
    a_->WaitUntilOperational(nameA_);
    b_->WaitUntilOperational(nameB_);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the pair is deleted here.
    Release();
    throw;
  }
}

Veth::~Veth() { Release(); }

Veth::Veth(Veth&& other) noexcept
    : a_(std::move(other.a_)), b_(std::move(other.b_)), nameA_(std::move(other.nameA_)), nameB_(std::move(other.nameB_)) {}

Veth& Veth::operator=(Veth&& other) noexcept {
  if (this != &other) {
    Release();
    a_ = std::move(other.a_);
    b_ = std::move(other.b_);
    nameA_ = std::move(other.nameA_);
    nameB_ = std::move(other.nameB_);
  }
  return *this;
}

void Veth::Release() noexcept {
  // A null a_ marks an object that was moved from or already released.
  if (!a_) return;
  try {
    a_->DeleteLink(nameA_);  // takes the peer with it
  } catch (...) {
    // Already gone (its namespace was torn down): nothing left to remove.
  }
  a_.reset();
  b_.reset();
}

Bridge::Bridge(const Namespace& ns, std::string_view address) : ns_(ns.state_), name_(detail::UniqueName("br", "")) {
  detail::RtMessage m(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, name_);
  m.BeginNest(IFLA_LINKINFO);
  m.AddString(IFLA_INFO_KIND, "bridge");
  m.EndNest();
  {
    std::lock_guard<std::mutex> hold(ns_->lock);
    ns_->netlink->Request(m, ("create bridge " + name_).c_str());
  }
  try {
    if (!address.empty()) ns_->ChangeAddress(name_, address, true);
    ns_->SetLinkUp(name_, true);
  } catch (...) {
    try {
      ns_->DeleteLink(name_);
    } catch (...) {
    }
    throw;
  }
}

Bridge::~Bridge() {
  // Member destructors would run only after the bridge's deletion below, so the ports are removed
  // first by hand.
  ports_.clear();
  try {
    ns_->DeleteLink(name_);
  } catch (...) {
  }
}

std::string Bridge::Connect(const Namespace& other, std::string_view address) {
  // Until push_back takes it, the local port deletes the pair if a step throws.
  Veth port(ns_, "", other.state_, address);
  ns_->SetMaster(port.nameA(), ns_->LinkIndex(name_));
  ports_.push_back(std::move(port));
  // The bridge gets its carrier with its first port, and its queues later.
  ns_->WaitUntilOperational(name_);
  return ports_.back().nameB();
}

}  // namespace netns
