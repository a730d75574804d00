#pragma once
// What a Namespace, its veth pairs and bridges share: the namespace's
// descriptor, its mount under /run/netns and a netlink socket inside it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rtnetlink.h"

namespace netns::detail {

struct NamespaceState {
  NamespaceState(std::string name, std::string path, int fd, std::unique_ptr<RtNetlink> netlink)
      : name(std::move(name)), path(std::move(path)), fd(fd), netlink(std::move(netlink)) {}
  ~NamespaceState();  // closes the descriptor (the mount is removed by Namespace)

  std::string name;
  std::string path;  // /run/netns/<name>
  int fd = -1;
  std::mutex lock;   // one request at a time on the socket
  std::unique_ptr<RtNetlink> netlink;

  // Link operations through the namespace's own netlink socket.
  unsigned LinkIndex(const std::string& link);
  void SetLinkUp(const std::string& link, bool up);
  // Waits until the link is operationally up (throws ETIMEDOUT after 10 s).
  void WaitUntilOperational(const std::string& link);
  void SetMaster(const std::string& link, unsigned masterIndex);
  void DeleteLink(const std::string& link);
  void ChangeAddress(const std::string& link, std::string_view cidr, bool add);
  void AddDefaultRoute(const std::string& link, std::string_view gateway);
};

// Process-unique names: "<prefix><pid in hex>_<counter in hex><suffix>".
std::string UniqueName(std::string_view prefix, std::string_view suffix);

}  // namespace netns::detail
