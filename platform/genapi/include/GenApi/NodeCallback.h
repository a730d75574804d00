// Node callbacks: a function or member function called with the node after
// the node (or a node it depends on) changed or was invalidated.
//
//   CallbackHandleType h = Register(node, *this, &CMyClass::OnChanged, cbPostInsideLock);
//   ...
//   Deregister(h);
//
// cbPostInsideLock callbacks run while the node map's lock is held, right
// after the change; cbPostOutsideLock callbacks once the lock is released.
// An exception thrown by an inside-lock callback reaches the caller of the
// operation that changed the node.
#pragma once

#include <type_traits>

#include "GenApi/INode.h"

namespace GenApi {

class CNodeCallback {
 public:
  CNodeCallback(INode* pNode, ECallbackType CallbackType) : m_pNode(pNode), m_CallbackType(CallbackType) {}
  virtual ~CNodeCallback() = default;
  virtual void operator()(ECallbackType CallbackType) const = 0;
  virtual void Destroy() = 0;
  INode* GetNode() const { return m_pNode; }
  ECallbackType GetCallbackType() const { return m_CallbackType; }

 protected:
  INode* m_pNode;
  ECallbackType m_CallbackType;
};

template <class Function>
class Function_NodeCallback : public CNodeCallback {
 public:
  Function_NodeCallback(INode* pNode, const Function& function, ECallbackType CallbackType)
      : CNodeCallback(pNode, CallbackType), m_pFunction(function) {}
  void operator()(ECallbackType CallbackType) const override {
    if constexpr (std::is_pointer_v<Function>)
      if (!m_pFunction) return;
    if (CallbackType == m_CallbackType) m_pFunction(m_pNode);
  }
  void Destroy() override { delete this; }

 private:
  Function m_pFunction;
};

template <class Client, class Member>
class Member_NodeCallback : public CNodeCallback {
 public:
  Member_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType)
      : CNodeCallback(pNode, CallbackType), m_Client(client), m_pMemberFunc(member) {}
  void operator()(ECallbackType CallbackType) const override {
    if (m_pMemberFunc && CallbackType == m_CallbackType) (m_Client.*m_pMemberFunc)(m_pNode);
  }
  void Destroy() override { delete this; }

 private:
  Client& m_Client;
  Member m_pMemberFunc;
};

template <class Function>
CNodeCallback* make_NodeCallback(INode* pNode, Function function, ECallbackType CallbackType) {
  return new Function_NodeCallback<Function>(pNode, function, CallbackType);
}

template <class Client, class Member>
CNodeCallback* make_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType) {
  return new Member_NodeCallback<Client, Member>(pNode, client, member, CallbackType);
}

// Registers a free function `void f(INode*)`. Throws LogicalErrorException
// for a null node.
template <class Function>
CallbackHandleType Register(INode* pNode, Function f, ECallbackType CallbackType = cbPostInsideLock) {
  if (!pNode) throw LOGICAL_ERROR_EXCEPTION("Cannot register a callback on a NULL node");
  return pNode->RegisterCallback(make_NodeCallback(pNode, f, CallbackType));
}

// Registers a member function `void Client::m(INode*)` of c.
template <class Client, class Member,
          typename = std::enable_if_t<std::is_member_function_pointer<Member>::value>>
CallbackHandleType Register(INode* pNode, Client& c, Member m, ECallbackType CallbackType = cbPostInsideLock) {
  if (!pNode) throw LOGICAL_ERROR_EXCEPTION("Cannot register a callback on a NULL node");
  return pNode->RegisterCallback(make_NodeCallback(pNode, c, m, CallbackType));
}

// Removes a registered callback. Throws LogicalErrorException for a handle
// that is not registered (already removed, or its node map is gone).
void Deregister(CallbackHandleType hCallback);

}  // namespace GenApi
