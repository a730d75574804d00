// Command: executing writes the command value to the command's value node;
// the command is done once that node no longer reads back the command value.
#include "GenApi/ICommand.h"
#include "loader/parse_util.h"
#include "nodes/node_kinds.h"
#include "nodes/value_source.h"

namespace GenApi::impl {
namespace {

class CommandNode : public Node, public virtual ICommand {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    m_source.Parse(element, loader);
    if (!m_source.Defined()) throw RUNTIME_EXCEPTION("Command '%s' has no value", Name().data());
    if (const char* c = ChildText(element, "CommandValue")) m_commandValue = ParseInteger(c, Name(), "CommandValue");
    if (const char* p = ChildText(element, "pCommandValue")) loader.Bind(*this, &m_commandValueNode, p, Link::Read);
  }

  void Execute(bool Verify) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    m_source.Set(CommandValue(), Verify);
    op.Commit();
  }
  void operator()() override { Execute(true); }

  bool IsDone(bool) override {
    NodeMap::Operation op(Map());
    Node* ref = m_source.Reference();
    if (!ref) return true;  // a command without a register completes at once
    if (!IsReadable(ref->GetAccessMode())) return true;
    // The device clears the value when it is done: always ask it.
    return m_source.Get(false, true) != CommandValue();
  }

  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }

 protected:
  EAccessMode KindAccessMode() const override { return m_source.AccessMode(); }

 private:
  int64_t CommandValue() const { return m_commandValueNode ? m_commandValueNode->ValueAsInt(false, false) : m_commandValue; }

  ValueSource<int64_t> m_source{*this};
  int64_t m_commandValue = 1;
  Node* m_commandValueNode = nullptr;
};

}  // namespace

NodePtr MakeCommand(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<CommandNode>(map, name);
}

}  // namespace GenApi::impl
