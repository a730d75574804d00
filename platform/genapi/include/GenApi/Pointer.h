// Typed smart pointers over nodes: a CPointer<T> holds the node's T
// interface, or null when the node is missing or not of that kind.
//
//   CIntegerPtr width = nodeMap._GetNode("Width");
//   if (width && IsWritable(width)) width->SetValue(640);
#pragma once

#include "GenApi/IBoolean.h"
#include "GenApi/ICategory.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/ICommand.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenApi/INode.h"
#include "GenApi/INodeMap.h"
#include "GenApi/IPort.h"
#include "GenApi/IRegister.h"
#include "GenApi/ISelector.h"
#include "GenApi/IString.h"

namespace GenApi {

// Does not own the object: copying or destroying a CPointer leaves the node untouched. B is the
// type the casts start from, INodeMap for CNodeMapPtr and IBase for the other typedefs.
template <class T, class B = IBase>
class CPointer {
 public:
  CPointer() = default;
  // Not explicit, so a plain B* converts silently. A failed cast yields null rather than an
  // exception, and a null pB stays null.
  CPointer(B* pB) : m_pT(dynamic_cast<T*>(pB)) {}
  template <class T2>
  CPointer(const CPointer<T2, B>& other) : m_pT(dynamic_cast<T*>(static_cast<B*>(other.operator T2*()))) {}

  // Replaces the held pointer even when the cast fails, so assigning an object of the wrong kind
  // leaves this pointer null.
  CPointer& operator=(B* pB) {
    m_pT = dynamic_cast<T*>(pB);
    return *this;
  }

  // The raw interface, possibly null.
  operator T*() const { return m_pT; }
  T* operator->() const {
    // Member access checks for null and throws, whereas the conversion to T* above hands out null
    // unchecked.
    if (!m_pT) throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
    return m_pT;
  }
  T& operator*() const {
    if (!m_pT) throw LOGICAL_ERROR_EXCEPTION("NULL pointer dereferenced");
    return *m_pT;
  }

  bool IsValid() const { return m_pT != nullptr; }
  explicit operator bool() const { return m_pT != nullptr; }
  bool operator==(const T* p) const { return m_pT == p; }
  bool operator!=(const T* p) const { return m_pT != p; }
  template <class T2>
  bool operator==(const CPointer<T2, B>& other) const {
    // Both sides are brought to B first, so two different interfaces of one object compare equal,
    // as do two null pointers.
    return static_cast<const B*>(m_pT) == static_cast<const B*>(other.operator T2*());
  }
  template <class T2>
  bool operator!=(const CPointer<T2, B>& other) const {
    return !(*this == other);
  }

 private:
  T* m_pT = nullptr;
};

typedef CPointer<IBase> CBasePtr;
typedef CPointer<INode> CNodePtr;
typedef CPointer<IValue> CValuePtr;
typedef CPointer<ICategory> CCategoryPtr;
typedef CPointer<IBoolean> CBooleanPtr;
typedef CPointer<IInteger> CIntegerPtr;
typedef CPointer<IString> CStringPtr;
typedef CPointer<IRegister> CRegisterPtr;
typedef CPointer<IEnumeration> CEnumerationPtr;
typedef CPointer<IEnumEntry> CEnumEntryPtr;
typedef CPointer<IPort> CPortPtr;
typedef CPointer<IChunkPort> CChunkPortPtr;
typedef CPointer<IFloat> CFloatPtr;
typedef CPointer<ICommand> CCommandPtr;
typedef CPointer<ISelector> CSelectorPtr;
typedef CPointer<INodeMap, INodeMap> CNodeMapPtr;

template <class T, class B>
inline bool IsReadable(const CPointer<T, B>& p) {
  // The validity test must come first, because p-> throws on null. A missing node therefore counts
  // as not readable.
  return p.IsValid() && IsReadable(p->GetAccessMode());
}
template <class T, class B>
inline bool IsWritable(const CPointer<T, B>& p) {
  return p.IsValid() && IsWritable(p->GetAccessMode());
}
template <class T, class B>
inline bool IsImplemented(const CPointer<T, B>& p) {
  // A null pointer is reported like a feature with access mode NI.
  return p.IsValid() && IsImplemented(p->GetAccessMode());
}
template <class T, class B>
inline bool IsAvailable(const CPointer<T, B>& p) {
  return p.IsValid() && IsAvailable(p->GetAccessMode());
}

}  // namespace GenApi
