/*
 * Issues process-wide callback handles and finds the node behind each one, with one mutex guarding
 * the table. Deregister looks the node up first and calls it after that mutex is released.
 */
#include "callback_registry.h"

#include <mutex>
#include <unordered_map>

#include "GenApi/NodeCallback.h"
#include "nodes/node.h"

namespace GenApi::impl {
namespace {

struct Registry {
  std::mutex mutex;
  // Counts upward from 1 and is not turned back on removal, so an old handle does not come to mean
  // a newer callback.
  CallbackHandleType next = 1;
  std::unordered_map<CallbackHandleType, Node*> nodes;
};

Registry& TheRegistry() {
  // Built on first use, with thread-safe initialisation guaranteed by the language.
  static Registry registry;
  return registry;
}

}  // namespace

CallbackHandleType AddCallbackHandle(Node* node) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const CallbackHandleType handle = r.next++;
  r.nodes.emplace(handle, node);
  return handle;
}

void RemoveCallbackHandle(CallbackHandleType handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.nodes.erase(handle);
}

Node* FindCallbackHandle(CallbackHandleType handle) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.nodes.find(handle);
  return it == r.nodes.end() ? nullptr : it->second;
}

}  // namespace GenApi::impl

namespace GenApi {

void Deregister(CallbackHandleType hCallback) {
  impl::Node* node = impl::FindCallbackHandle(hCallback);
  if (!node || !node->DeregisterCallback(hCallback))
    throw LOGICAL_ERROR_EXCEPTION("Callback handle %lld is not registered", static_cast<long long>(hCallback));
}

}  // namespace GenApi
