#include "node_map.h"

#include <algorithm>

#include "nodes/node.h"
#include "nodes/port.h"

namespace GenApi::impl {

NodeMap::NodeMap(std::string deviceName) : m_deviceName(std::move(deviceName)) {}

NodeMap::~NodeMap() = default;

Node& NodeMap::Add(NodePtr node) {
  Node& n = AddAnonymous(std::move(node));
  if (!m_byName.emplace(n.Name(), &n).second)
    throw RUNTIME_EXCEPTION("The description defines node '%s' twice", n.Name().c_str());
  return n;
}

Node& NodeMap::AddAnonymous(NodePtr node) {
  m_nodes.push_back(std::move(node));
  return *m_nodes.back();
}

void NodeMap::Reserve(size_t nodes) {
  m_nodes.reserve(nodes);
  m_byName.reserve(nodes);
}

Node* NodeMap::Find(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : it->second;
}

void NodeMap::GetNodes(NodeList_t& Nodes) const {
  Operation op(*this);
  Nodes.clear();
  Nodes.reserve(m_byName.size());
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
  auto* port = dynamic_cast<PortNode*>(Find(PortName));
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
      n->m_pollElapsed = 0;
      Changed(*n, true);
    }
  }
  op.Commit();
}

uint64_t NodeMap::GetNumNodes() const { return m_byName.size(); }

bool NodeMap::ParseSwissKnifes(gcstring_vector* pErrorList) const {
  Operation op(*this);
  bool ok = true;
  for (const auto& n : m_nodes) {
    try {
      n->CompileFormulas();
    } catch (const GenericException& e) {
      ok = false;
      if (pErrorList) pErrorList->push_back(e.GetDescription());
    }
  }
  return ok;
}

std::vector<Node*> NodeMap::Dependents(Node& origin) {
  std::vector<Node*> result;
  const uint32_t epoch = ++m_epoch;
  origin.m_visit = epoch;
  std::vector<Node*> frontier{&origin};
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

void NodeMap::Changed(Node& origin, bool includeOrigin) {
  if (includeOrigin) origin.InvalidateAll();
  QueueCallbacks(origin);
  for (Node* d : Dependents(origin)) {
    d->InvalidateAll();
    QueueCallbacks(*d);
  }
}

void NodeMap::RunInsideCallbacks(bool swallowErrors) {
  while (!m_pendingInside.empty()) {
    std::vector<Node*> batch;
    batch.swap(m_pendingInside);
    for (size_t i = 0; i < batch.size(); ++i) {
      Node& n = *batch[i];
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
  if (m_map.m_depth == 1) m_map.RunInsideCallbacks(false);
}

NodeMap::Operation::~Operation() {
  std::vector<std::shared_ptr<CNodeCallback>> outside;
  if (m_map.m_depth == 1) {
    if (!m_map.m_pendingInside.empty()) m_map.RunInsideCallbacks(true);
    for (Node* n : m_map.m_pendingOutside) {
      n->m_queuedOutside = false;
      for (auto& callback : n->CallbacksOf(cbPostOutsideLock)) outside.push_back(std::move(callback));
    }
    m_map.m_pendingOutside.clear();
  }
  --m_map.m_depth;
  m_map.m_lock.Unlock();
  for (const auto& callback : outside) {
    try {
      (*callback)(cbPostOutsideLock);
    } catch (...) {
      // An outside-lock callback has no caller to report to.
    }
  }
}

}  // namespace GenApi::impl
