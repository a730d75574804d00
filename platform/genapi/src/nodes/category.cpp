// Category: a group of features (pFeature) for display; it has no value.
#include "GenApi/ICategory.h"
#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

class CategoryNode : public Node, public virtual ICategory {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    // No pointer member is bound (nullptr): GetFeatures finds the features in the node's
    // m_children instead.
    ForEachChild(element, "pFeature", [&](const ChildElement& f) { loader.Bind(*this, nullptr, f.text, Link::Child); });
  }

  // Replaces whatever the caller's list held, under the map's lock. Nothing changes in the graph,
  // so there is no Commit.
  void GetFeatures(FeatureList_t& Features) const override {
    NodeMap::Operation op(Map());
    Features.clear();
    for (Node* n : m_children) Features.push_back(n);
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }

 protected:
  // With no value to write, the kind reports RO whatever its features allow.
  EAccessMode KindAccessMode() const override { return RO; }
};

// "Node": a node with no value of its own.
class BasicNode : public Node {
 public:
  using Node::Node;

 protected:
  EAccessMode KindAccessMode() const override { return RO; }
};

}  // namespace

// The element is not looked at here; the node reads its pFeature entries in Parse.
NodePtr MakeCategory(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<CategoryNode>(map, name);
}

NodePtr MakeBasicNode(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<BasicNode>(map, name);
}

}  // namespace GenApi::impl
