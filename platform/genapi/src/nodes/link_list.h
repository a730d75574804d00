// The links of one kind from a node to others (dependents, children, ...):
// a growable array in memory of the node map. The map frees that memory as
// a whole, so a list has no destructor and sixteen bytes suffice for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "node_map.h"

namespace GenApi::impl {

class Node;

class LinkList {
 public:
  Node** begin() { return m_data; }
  Node** end() { return m_data + m_size; }
  Node* const* begin() const { return m_data; }
  Node* const* end() const { return m_data + m_size; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // Growing takes memory of `map`, the map of the node.
  void Reserve(size_t count, NodeMap& map) {
    if (count > m_capacity) Grow(count, map);
  }
  void Add(Node* node, NodeMap& map) {
    if (m_size == m_capacity) Grow(m_capacity ? 2 * size_t(m_capacity) : 4, map);
    m_data[m_size++] = node;
  }
  void Insert(Node** at, Node* node, NodeMap& map) {
    const size_t i = size_t(at - m_data);
    Add(node, map);
    std::rotate(m_data + i, m_data + m_size - 1, m_data + m_size);
  }
  // Drops the links from `at` on.
  void Truncate(Node** at) { m_size = uint32_t(at - m_data); }

 private:
  void Grow(size_t count, NodeMap& map) {
    auto** data = static_cast<Node**>(map.Allocate(count * sizeof(Node*), alignof(Node*)));
    if (m_size) std::memcpy(data, m_data, m_size * sizeof(Node*));
    m_data = data;
    m_capacity = uint32_t(count);
  }

  Node** m_data = nullptr;
  uint32_t m_size = 0, m_capacity = 0;
};

}  // namespace GenApi::impl
