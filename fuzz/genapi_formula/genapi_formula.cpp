// The formula language of the SwissKnife and converter nodes, as a
// description carries it: compiled in integer and in float mode over a few
// variables, and evaluated.
#include <cstdint>
#include <string>
#include <string_view>

#include "GenICam/GCException.h"
#include "formula/formula.h"

namespace {

using GenApi::formula::Expression;
using GenApi::formula::Mode;
using GenApi::formula::Value;

const char* const kNames[] = {"X", "Y", "F", "ZERO", "Sel.Min", "TO", "FROM"};
const Value kValues[] = {Value::Int(10), Value::Int(-3), Value::Float(2.5), Value::Int(0),
                         Value::Int(7),  Value::Int(INT64_MIN), Value::Float(-0.0)};

class Variables : public GenApi::formula::Reader {
 public:
  Value Variable(int slot) override { return kValues[slot]; }
};

int Resolve(std::string_view name) {
  for (int i = 0; i < int(sizeof kNames / sizeof *kNames); ++i)
    if (name == kNames[i]) return i;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Variables vars;
  for (Mode mode : {Mode::Integer, Mode::Float}) {
    try {
      const Expression e = Expression::Compile(text, mode, Resolve);
      if (mode == Mode::Integer)
        (void)e.EvaluateInt(vars);
      else
        (void)e.EvaluateFloat(vars);
    } catch (const GenICam::GenericException&) {
    }
  }
  return 0;
}
