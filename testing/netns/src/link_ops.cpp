// Link, address and route changes inside one namespace over rtnetlink.
#include <arpa/inet.h>
#include <cerrno>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "namespace_state.h"

namespace netns::detail {
namespace {

struct Cidr {
  in_addr address{};
  unsigned prefix = 32;
};

Cidr ParseCidr(std::string_view text) {
  Cidr c;
  std::string host(text);
  const auto slash = host.find('/');
  if (slash != std::string::npos) {
    c.prefix = static_cast<unsigned>(std::stoul(host.substr(slash + 1)));
    host.resize(slash);
  }
  if (::inet_pton(AF_INET, host.c_str(), &c.address) != 1 || c.prefix > 32)
    throw std::system_error(EINVAL, std::generic_category(), "address " + std::string(text));
  return c;
}

std::system_error NoLink(const std::string& link) {
  return std::system_error(ENODEV, std::generic_category(), "no link " + link);
}

// IFLA_OPERSTATE of an RTM_NEWLINK payload; IF_OPER_UNKNOWN when absent.
int OperState(const std::vector<std::uint8_t>& payload) {
  std::size_t at = NLMSG_ALIGN(sizeof(ifinfomsg));
  while (at + sizeof(rtattr) <= payload.size()) {
    const auto* a = reinterpret_cast<const rtattr*>(payload.data() + at);
    if (a->rta_len < sizeof(rtattr) || at + a->rta_len > payload.size()) break;
    if (a->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(a) >= 1) return *static_cast<const std::uint8_t*>(RTA_DATA(a));
    at += RTA_ALIGN(a->rta_len);
  }
  return IF_OPER_UNKNOWN;
}

}  // namespace

unsigned NamespaceState::LinkIndex(const std::string& link) {
  RtMessage m(RTM_GETLINK, 0);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, link);
  std::lock_guard<std::mutex> hold(lock);
  const auto reply = netlink->Query(m, "RTM_GETLINK");
  if (reply.size() < sizeof(ifinfomsg)) return 0;
  return static_cast<unsigned>(reinterpret_cast<const ifinfomsg*>(reply.data())->ifi_index);
}

void NamespaceState::SetLinkUp(const std::string& link, bool up) {
  RtMessage m(RTM_NEWLINK, 0);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_flags = up ? IFF_UP : 0;
  info.ifi_change = IFF_UP;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, link);
  std::lock_guard<std::mutex> hold(lock);
  netlink->Request(m, ("set link " + link + (up ? " up" : " down")).c_str());
}

// A link that is set up only starts to carry traffic once the kernel's
// link-state worker has run for it: until then its transmit queue drops every
// packet (a veth end whose peer came up later, a bridge whose first port just
// joined). That worker marks the link operationally up and activates its
// queues in one step under the kernel's rtnl lock, so the link is ready once
// its operational state reads up and a request that takes that lock has been
// answered after it.
void NamespaceState::WaitUntilOperational(const std::string& link) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    RtMessage m(RTM_GETLINK, 0);
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    m.AddHeader(info);
    m.AddString(IFLA_IFNAME, link);
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard<std::mutex> hold(lock);
      reply = netlink->Query(m, "RTM_GETLINK");
    }
    if (reply.empty()) throw NoLink(link);
    if (OperState(reply) == IF_OPER_UP) break;
    if (Clock::now() > deadline)
      throw std::system_error(ETIMEDOUT, std::generic_category(), "link " + link + " did not come up");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SetLinkUp(link, true);  // no change; answered only after the worker has let go of the lock
}

void NamespaceState::SetMaster(const std::string& link, unsigned masterIndex) {
  RtMessage m(RTM_NEWLINK, 0);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, link);
  m.AddU32(IFLA_MASTER, masterIndex);
  std::lock_guard<std::mutex> hold(lock);
  netlink->Request(m, ("set master of " + link).c_str());
}

void NamespaceState::DeleteLink(const std::string& link) {
  RtMessage m(RTM_DELLINK, 0);
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  m.AddHeader(info);
  m.AddString(IFLA_IFNAME, link);
  std::lock_guard<std::mutex> hold(lock);
  netlink->Request(m, ("delete link " + link).c_str());
}

void NamespaceState::ChangeAddress(const std::string& link, std::string_view cidr, bool add) {
  const Cidr c = ParseCidr(cidr);
  const unsigned index = LinkIndex(link);
  if (index == 0) throw NoLink(link);
  RtMessage m(add ? RTM_NEWADDR : RTM_DELADDR, add ? NLM_F_CREATE | NLM_F_EXCL : 0);
  ifaddrmsg a{};
  a.ifa_family = AF_INET;
  a.ifa_prefixlen = static_cast<unsigned char>(c.prefix);
  a.ifa_scope = RT_SCOPE_UNIVERSE;
  a.ifa_index = index;
  m.AddHeader(a);
  m.AddAttr(IFA_LOCAL, &c.address, sizeof c.address);
  m.AddAttr(IFA_ADDRESS, &c.address, sizeof c.address);
  if (add && c.prefix < 31) {
    const std::uint32_t hostBits = c.prefix == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> c.prefix);
    in_addr broadcast{htonl(ntohl(c.address.s_addr) | hostBits)};
    m.AddAttr(IFA_BROADCAST, &broadcast, sizeof broadcast);
  }
  std::lock_guard<std::mutex> hold(lock);
  netlink->Request(m, ((add ? "add address " : "delete address ") + std::string(cidr) + " on " + link).c_str());
}

void NamespaceState::AddDefaultRoute(const std::string& link, std::string_view gateway) {
  const Cidr g = ParseCidr(gateway);
  const unsigned index = LinkIndex(link);
  if (index == 0) throw NoLink(link);
  RtMessage m(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL);
  rtmsg r{};
  r.rtm_family = AF_INET;
  r.rtm_table = RT_TABLE_MAIN;
  r.rtm_protocol = RTPROT_BOOT;
  r.rtm_scope = RT_SCOPE_UNIVERSE;
  r.rtm_type = RTN_UNICAST;
  m.AddHeader(r);
  m.AddAttr(RTA_GATEWAY, &g.address, sizeof g.address);
  m.AddU32(RTA_OIF, index);
  std::lock_guard<std::mutex> hold(lock);
  netlink->Request(m, ("add default route via " + std::string(gateway)).c_str());
}

}  // namespace netns::detail
