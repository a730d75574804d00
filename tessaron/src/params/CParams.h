#pragma once
// Bases of the algorithms' parameter and result sets: a node tree whose
// registers are the set's own fields.
#include <map>
#include <string>

#include "nodetree/CNodeTree.h"

namespace tsx {

class CParams : public IParams, public virtual CNodeTree {};
class CResults : public IResults, public virtual CNodeTree {};

// A set whose fields are kept by register address, one per register of its
// description: 4-byte integers for IntRegs, doubles for FloatRegs (the port
// moves them as single precision) and texts for StringRegs (at most the
// register's length, terminating zero included).
template <class Base>
class TRegisterSet : public Base {
 public:
  // Loads "resources/<className>.xml"; every field starts at 0 or empty.
  explicit TRegisterSet(const std::string& className);

  // Direct access for the algorithm; null for an address it does not have.
  int32_t* Integer(int64_t address);
  double* Float(int64_t address);
  std::string* Text(int64_t address);

  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

 private:
  struct Field {
    enum Kind { kInteger, kFloat, kText } kind = kInteger;
    int64_t length = 4;
    int32_t integer = 0;
    double real = 0;
    std::string text;
  };
  Field* Find(int64_t address, typename Field::Kind kind);
  std::map<int64_t, Field> m_fields;
};

using CParameterSet = TRegisterSet<CParams>;
using CResultSet = TRegisterSet<CResults>;

extern template class TRegisterSet<CParams>;
extern template class TRegisterSet<CResults>;

}  // namespace tsx
