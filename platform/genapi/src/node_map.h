// The node map: owns the nodes of one description, looks them up by name,
// serialises node operations under its lock and propagates changes along the
// dependency graph (cache invalidation, callbacks).
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "GenApi/IDestroy.h"
#include "GenApi/INodeMap.h"

namespace GenApi::impl {

class Node;

// Nodes live in memory of their map: deleting one runs its destructor only.
struct NodeDeleter {
  void operator()(Node* node) const;
};
using NodePtr = std::unique_ptr<Node, NodeDeleter>;

class NodeMap final : public INodeMap, public IDestroy {
 public:
  // arenaBytes: the size of the first block of the nodes' memory (0: a
  // small one); later blocks grow from it.
  explicit NodeMap(std::string deviceName, size_t arenaBytes = 0);
  ~NodeMap() override;
  NodeMap(const NodeMap&) = delete;
  NodeMap& operator=(const NodeMap&) = delete;

  void GetNodes(NodeList_t& Nodes) const override;
  INode* GetNode(const gcstring& Name) const override;
  void InvalidateNodes() const override;
  bool Connect(IPort* pPort, const gcstring& PortName) const override;
  bool Connect(IPort* pPort) const override;
  gcstring GetDeviceName() override;
  void Poll(int64_t ElapsedTime) override;
  CLock& GetLock() const override { return m_lock; }
  uint64_t GetNumNodes() const override;
  bool ParseSwissKnifes(gcstring_vector* pErrorList) const override;
  void Destroy() override { delete this; }

  // Building. Named nodes can be found by name; anonymous ones (formulas
  // embedded in a register's address) only take part in the graph.
  Node& Add(NodePtr node);
  Node& AddAnonymous(NodePtr node);
  Node* Find(std::string_view name) const;

  // A name's place in the index: computed once, it lets the slot be
  // fetched into the cache ahead of the look-up or insert that needs it.
  struct Key {
    uint64_t head[2];  // the name's first 16 bytes, zero-padded
    uint32_t hash;
  };
  static Key KeyOf(std::string_view name);
  void Prefetch(const Key& key) const {
    if (!m_index.empty()) __builtin_prefetch(&m_index[key.hash & (m_index.size() - 1)]);
  }
  Node& Add(NodePtr node, const Key& key);
  Node* Find(std::string_view name, const Key& key) const;
  void Reserve(size_t nodes);
  // Memory that lives as long as the map (the nodes' texts); never freed
  // on its own.
  void* Allocate(size_t bytes, size_t alignment) { return m_arena.allocate(bytes, alignment); }
  std::pmr::memory_resource* Arena() { return &m_arena; }
  // Keeps what the nodes' texts point into (the description's documents)
  // as long as the map.
  void KeepAlive(std::shared_ptr<const void> owner) { m_keep.push_back(std::move(owner)); }
  const std::string& DeviceName() const { return m_deviceName; }
  // Expires when the node map is destroyed (for objects that may outlive it).
  std::weak_ptr<const void> Lifetime() const { return m_lifetime; }
  const std::vector<NodePtr>& Nodes() const { return m_nodes; }

  // origin changed: drop the caches of every node that depends on it (and of
  // origin itself when includeOrigin) and queue their callbacks. Must run
  // inside an Operation.
  void Changed(Node& origin, bool includeOrigin);
  // The nodes that depend on origin, transitively, in breadth-first order.
  std::vector<Node*> Dependents(Node& origin);

  // One node operation: holds the map's lock. The outermost operation runs
  // the queued inside-lock callbacks at Commit (their exceptions reach the
  // caller) and the outside-lock callbacks after releasing the lock.
  class Operation {
   public:
    explicit Operation(const NodeMap& map);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    void Commit();

   private:
    NodeMap& m_map;
  };

 private:
  void QueueCallbacks(Node& node);
  void RunInsideCallbacks(bool swallowErrors);
  void GrowIndex(size_t slots);

  // The name index: open addressing, linear probing, a power-of-two number
  // of slots, at most five eighths of them used; nodes are never removed. A
  // slot holds the name's first 16 bytes, so that a look-up of a name that
  // short reads nothing but the slot (longer ones compare the rest with the
  // node's name).
  struct Slot {
    uint64_t head[2];  // the name's first 16 bytes, zero-padded
    uint32_t hash;     // the low half of the name's hash
    uint32_t size;
    Node* node;  // null: free
  };
  static bool Matches(const Slot& slot, const Key& key, std::string_view name);

  std::string m_deviceName;
  // Declared before the members that use it, so that it outlives them.
  std::pmr::monotonic_buffer_resource m_arena;
  std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
  std::vector<std::shared_ptr<const void>> m_keep;
  std::vector<NodePtr> m_nodes;
  std::vector<Slot> m_index;
  size_t m_named = 0;
  mutable CLock m_lock;
  int m_depth = 0;
  uint32_t m_epoch = 0;
  std::vector<Node*> m_pendingInside;
  std::vector<Node*> m_pendingOutside;
};

}  // namespace GenApi::impl
