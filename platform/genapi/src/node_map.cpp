/*
 * Owns the nodes of a description, finds them by name, and carries a change to dependent nodes and
 * their callbacks. The name index is an open-addressing hash table that settles names of up to
 * sixteen bytes within the slot. Calls such as Poll and Connect open an Operation, which takes the
 * lock and counts nesting. Changed invalidates nodes and queues those with callbacks; the
 * outermost Operation runs inside-lock callbacks at Commit, or in its destructor if some are left,
 * and outside-lock ones after unlocking.
 */
#include "node_map.h"

#include <algorithm>
#include <cstring>

#include "nodes/node.h"
#include "nodes/port.h"

namespace GenApi::impl {

namespace {

// n (at most 8) bytes at p as a zero-padded little-endian word, read in
// whole words where they allow (a word assembled byte by byte in memory and
// read back at once stalls the read).
inline uint64_t Word(const char* p, size_t n) {
  uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    // The two halves may overlap: for n = 6 they hold bytes 0-3 and 2-5, and the shared bytes are
    // combined with themselves.
    w = lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
  } else if (n) {
    const auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    w = byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
  }
  return w;
}

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

inline uint64_t Mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * kMul;
  return h ^ (h >> 29);
}

}  // namespace

// Eight bytes at a time, multiplied and folded; names are short.
NodeMap::Key NodeMap::KeyOf(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  Key key;
  key.head[0] = Word(p, n < 8 ? n : 8);
  key.head[1] = n > 8 ? Word(p + 8, n < 16 ? n - 8 : 8) : 0;
  // The length goes into the hash because the zero padding alone does not show where a name ends.
  uint64_t h = Mix(Mix(n * kMul, key.head[0]), key.head[1]);
  for (size_t at = 16; at < n; at += 8) h = Mix(h, Word(p + at, n - at < 8 ? n - at : 8));
  key.hash = static_cast<uint32_t>(h ^ (h >> 32));
  return key;
}

// Equal sizes and heads settle names of up to sixteen bytes; only longer ones need the node's own
// name.
bool NodeMap::Matches(const Slot& slot, const Key& key, std::string_view name) {
  return slot.hash == key.hash && slot.size == name.size() && slot.head[0] == key.head[0] &&
         slot.head[1] == key.head[1] &&
         (name.size() <= 16 || std::memcmp(slot.node->Name().data() + 16, name.data() + 16, name.size() - 16) == 0);
}

NodeMap::NodeMap(std::string deviceName, size_t arenaBytes)
    : m_deviceName(std::move(deviceName)),
      m_arena(arenaBytes ? arenaBytes : 1024) {}

NodeMap::~NodeMap() = default;

Node& NodeMap::Add(NodePtr node) {
  // The key is taken in a statement of its own, before the node is moved away.
  const Key key = KeyOf(node->Name());
  return Add(std::move(node), key);
}

Node& NodeMap::Add(NodePtr node, const Key& key) {
  Node& n = AddAnonymous(std::move(node));
  // Keeps at most five eighths of the slots in use, so that a probe always meets an empty one and
  // ends: 64 slots take 40 names, and the 41st doubles them. Sizes stay powers of two, as the mask
  // requires.
  if (8 * (m_named + 1) > 5 * m_index.size()) GrowIndex(m_index.empty() ? 64 : 2 * m_index.size());
  const std::string_view name = n.Name();
  const size_t mask = m_index.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    Slot& slot = m_index[i];
    if (!slot.node) {
      slot = {{key.head[0], key.head[1]}, key.hash, static_cast<uint32_t>(name.size()), &n};
      ++m_named;
      return n;
    }
    if (Matches(slot, key, name)) throw RUNTIME_EXCEPTION("The description defines node '%s' twice", n.Name().data());
  }
}

// Entries are placed by their stored hash, without comparing names, since they are already known
// to differ.
void NodeMap::GrowIndex(size_t slots) {
  std::vector<Slot> index(slots, Slot{{0, 0}, 0, 0, nullptr});
  const size_t mask = slots - 1;
  for (const Slot& s : m_index) {
    if (!s.node) continue;
    size_t i = s.hash & mask;
    while (index[i].node) i = (i + 1) & mask;
    index[i] = s;
  }
  m_index.swap(index);
}

Node& NodeMap::AddAnonymous(NodePtr node) {
  m_nodes.push_back(std::move(node));
  return *m_nodes.back();
}

void NodeMap::Reserve(size_t nodes) {
  m_nodes.reserve(nodes);
  // For 100 nodes this stops at 256 slots, because 128 would take only 80 names. An index that is
  // already larger is kept.
  size_t slots = 64;
  while (5 * slots < 8 * nodes) slots *= 2;
  if (slots > m_index.size()) GrowIndex(slots);
}

Node* NodeMap::Find(std::string_view name) const { return Find(name, KeyOf(name)); }

Node* NodeMap::Find(std::string_view name, const Key& key) const {
  // Without slots the mask would wrap around and the probe would read outside the vector.
  if (m_index.empty()) return nullptr;
  const size_t mask = m_index.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = m_index[i];
    if (!slot.node) return nullptr;
    if (Matches(slot, key, name)) return slot.node;
  }
}

void NodeMap::GetNodes(NodeList_t& Nodes) const {
  Operation op(*this);
  Nodes.clear();
  Nodes.reserve(m_named);
  // Anonymous nodes are not in the index, so a node is listed only if its name leads back to it.
  for (const auto& n : m_nodes)
    if (Find(n->Name()) == n.get()) Nodes.push_back(n.get());
}

INode* NodeMap::GetNode(const gcstring& Name) const {
  Operation op(*this);
  return Find(Name);
}

void NodeMap::InvalidateNodes() const {
  Operation op(*this);
  auto& self = const_cast<NodeMap&>(*this);
  // Every node is invalidated anyway: no need to walk the dependents.
  for (const auto& n : m_nodes) {
    n->InvalidateAll();
    self.QueueCallbacks(*n);
  }
  op.Commit();
}

bool NodeMap::Connect(IPort* pPort, const gcstring& PortName) const {
  Operation op(*this);
  Node* node = Find(PortName);
  PortNode* port = node ? node->AsPort() : nullptr;
  // An unknown name, a node that is no port and a chunk port all give false and leave everything
  // unchanged.
  if (!port || port->IsChunkPort()) return false;
  port->Connect(pPort);
  op.Commit();
  return true;
}

bool NodeMap::Connect(IPort* pPort) const { return Connect(pPort, "Device"); }

gcstring NodeMap::GetDeviceName() { return m_deviceName; }

void NodeMap::Poll(int64_t ElapsedTime) {
  Operation op(*this);
  for (const auto& n : m_nodes) {
    if (n->m_pollingTime <= 0) continue;
    n->m_pollElapsed += ElapsedTime;
    if (n->m_pollElapsed >= n->m_pollingTime) {
      // Time beyond the period is dropped: with a period of 100, two calls of 60 fire once and
      // restart from 0, not 20.
      n->m_pollElapsed = 0;
      Changed(*n, true);
    }
  }
  op.Commit();
}

uint64_t NodeMap::GetNumNodes() const { return m_named; }

bool NodeMap::ParseSwissKnifes(gcstring_vector* pErrorList) const {
  Operation op(*this);
  bool ok = true;
  for (const auto& n : m_nodes) {
    // One failing formula does not stop the others; each GenericException adds a line if a list
    // was given.
    try {
      n->CompileFormulas();
    } catch (const GenericException& e) {
      ok = false;
      if (pErrorList) pErrorList->push_back(e.GetDescription());
    }
  }
  return ok;
}

// Walks the dependents breadth first. Nodes marked with the current epoch are skipped, so each
// appears once and cycles end; the origin is marked first and is not in the result.
std::vector<Node*> NodeMap::Dependents(Node& origin) {
  std::vector<Node*> result;
  const uint32_t epoch = ++m_epoch;
  origin.m_visit = epoch;
  std::vector<Node*> frontier{&origin};
  // Goes by index because push_back may move the vector's storage.
  for (size_t i = 0; i < frontier.size(); ++i) {
    for (Node* d : frontier[i]->m_dependents) {
      if (d->m_visit == epoch) continue;
      d->m_visit = epoch;
      frontier.push_back(d);
      result.push_back(d);
    }
  }
  return result;
}

void NodeMap::QueueCallbacks(Node& node) {
  if (node.HasCallbacks() && !node.m_queuedInside) {
    node.m_queuedInside = true;
    m_pendingInside.push_back(&node);
  }
}

// Without includeOrigin the origin is not invalidated here, but its callbacks are still queued.
void NodeMap::Changed(Node& origin, bool includeOrigin) {
  if (includeOrigin) origin.InvalidateAll();
  QueueCallbacks(origin);
  for (Node* d : Dependents(origin)) {
    d->InvalidateAll();
    QueueCallbacks(*d);
  }
}

void NodeMap::RunInsideCallbacks(bool swallowErrors) {
  // Callbacks may change nodes and queue more, so batches are taken until none is left.
  while (!m_pendingInside.empty()) {
    std::vector<Node*> batch;
    batch.swap(m_pendingInside);
    for (size_t i = 0; i < batch.size(); ++i) {
      Node& n = *batch[i];
      // Cleared before the callbacks run, so that they can queue this node again.
      n.m_queuedInside = false;
      if (!n.CallbacksOf(cbPostOutsideLock).empty() && !n.m_queuedOutside) {
        n.m_queuedOutside = true;
        m_pendingOutside.push_back(&n);
      }
      for (const auto& callback : n.CallbacksOf(cbPostInsideLock)) {
        try {
          (*callback)(cbPostInsideLock);
        } catch (...) {
          if (swallowErrors) continue;
          // Nodes dropped from the queue must lose their mark, or QueueCallbacks would skip them
          // from then on.
          for (size_t j = i + 1; j < batch.size(); ++j) batch[j]->m_queuedInside = false;
          for (Node* p : m_pendingInside) p->m_queuedInside = false;
          m_pendingInside.clear();
          throw;
        }
      }
    }
  }
}

NodeMap::Operation::Operation(const NodeMap& map) : m_map(const_cast<NodeMap&>(map)) {
  m_map.m_lock.Lock();
  ++m_map.m_depth;
}

void NodeMap::Operation::Commit() {
  // Nested operations leave their callbacks to the outermost one. Errors from callbacks reach the
  // caller here.
  if (m_map.m_depth == 1) m_map.RunInsideCallbacks(false);
}

NodeMap::Operation::~Operation() {
  std::vector<std::shared_ptr<CNodeCallback>> outside;
  if (m_map.m_depth == 1) {
    // Runs what was queued without a completed Commit, for instance while an exception unwinds;
    // errors are swallowed because a destructor must not throw.
    if (!m_map.m_pendingInside.empty()) m_map.RunInsideCallbacks(true);
    for (Node* n : m_map.m_pendingOutside) {
      n->m_queuedOutside = false;
      for (auto& callback : n->CallbacksOf(cbPostOutsideLock)) outside.push_back(std::move(callback));
    }
    m_map.m_pendingOutside.clear();
  }
  --m_map.m_depth;
  m_map.m_lock.Unlock();
  // The lock is released by now, so these callbacks can wait for other threads that need the map.
  for (const auto& callback : outside) {
    try {
      (*callback)(cbPostOutsideLock);
    } catch (...) {
      // An outside-lock callback has no caller to report to.
    }
  }
}

}  // namespace GenApi::impl
