#pragma once
// A minimal rtnetlink client: builds one request with nested attributes,
// sends it and waits for the kernel's acknowledge (or reply).
#include <cstdint>
#include <string>
#include <vector>

#include <linux/netlink.h>

namespace netns::detail {

class RtMessage {
 public:
  RtMessage(std::uint16_t type, std::uint16_t flags);

  // Appends a fixed header (ifinfomsg, ifaddrmsg, rtmsg, ...) right after the
  // netlink header or inside the innermost open nest.
  template <class T>
  T& AddHeader(const T& header) {
    const std::size_t at = Append(&header, sizeof header);
    return *reinterpret_cast<T*>(buffer_.data() + at);
  }
  void AddAttr(std::uint16_t type, const void* data, std::size_t length);
  void AddU32(std::uint16_t type, std::uint32_t value) { AddAttr(type, &value, sizeof value); }
  void AddString(std::uint16_t type, const std::string& text) { AddAttr(type, text.c_str(), text.size() + 1); }
  void BeginNest(std::uint16_t type);
  void EndNest();

  nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }
  std::size_t size() const { return buffer_.size(); }

 private:
  std::size_t Append(const void* data, std::size_t length);
  std::vector<std::uint8_t> buffer_;
  std::vector<std::size_t> nests_;
};

// An NETLINK_ROUTE socket. It belongs to the network namespace of the thread
// that created it, whichever thread uses it afterwards.
class RtNetlink {
 public:
  RtNetlink();
  ~RtNetlink();
  RtNetlink(const RtNetlink&) = delete;
  RtNetlink& operator=(const RtNetlink&) = delete;

  // Sends the request with NLM_F_ACK and waits for the acknowledge. Throws
  // std::system_error naming `what` when the kernel refuses it.
  void Request(RtMessage& message, const char* what);
  // Sends a request that answers with one message, returns that message's
  // payload, or an empty vector when the kernel answers ENODEV / ENOENT.
  std::vector<std::uint8_t> Query(RtMessage& message, const char* what);

 private:
  int Exchange(RtMessage& message, std::vector<std::uint8_t>* reply);
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace netns::detail
