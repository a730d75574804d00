// The formula language of SwissKnife, IntSwissKnife, Converter and
// IntConverter nodes.
//
// Operators, loosest first: ?: (right-assoc), ||, &&, |, ^, &, = == <> !=,
// < <= > >=, << >>, + -, * / %, unary - + ! ~, ** (right-assoc; binds
// tighter than a unary operator on its left, so -2**2 is -4). Functions:
// SGN NEG ABS ATAN COS SIN TAN ASIN ACOS EXP LN LG SQRT TRUNC FLOOR CEIL,
// ROUND(x) and ROUND(x, n), E(), PI(); names are not case sensitive.
// A formula nested deeper than kMaxFormulaNesting (brackets, ?: branches,
// unary operators, exponents) or whose tree is deeper than kMaxFormulaDepth
// (a chain of more than that many terms at one precedence level, for
// example) is refused.
// Literals: decimal, 0x hexadecimal, decimal fractions with an optional
// exponent. ?: && || evaluate only the operands they need.
//
// Integer mode (IntSwissKnife, IntConverter): integer operands stay 64-bit
// integers (/ and % truncate toward zero, + - * ** wrap), a float operand
// (a fraction literal, a float variable, a function such as SQRT) makes the
// operation a double one, and a float result is truncated toward zero at the
// end. Integer division or remainder by zero raises RuntimeException.
// Float mode (SwissKnife, Converter): every number is a double; x/0 follows
// IEEE 754. In both modes & | ^ ~ << >> work on 64-bit integers (a double is
// truncated first); a shift count outside 0..63 gives 0 (or -1 for >> of a
// negative value). Comparisons and logical operators give 1 or 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi::formula {

enum class Mode { Integer, Float };

// The deepest nesting a formula may have: the parser's recursion grows by a
// bounded number of frames per level. Real descriptions chain conditionals
// two dozen deep.
constexpr int kMaxFormulaNesting = 128;

// The deepest expression tree a formula may build (its evaluation recurses
// once per level); a deeper one is refused at compile time. Real
// descriptions stay far below it: their formulas nest a few dozen levels.
constexpr int kMaxFormulaDepth = 512;

struct Value {
  bool isFloat = false;
  int64_t i = 0;
  double d = 0;

  static Value Int(int64_t v) { return {false, v, 0}; }
  static Value Float(double v) { return {true, 0, v}; }
  double AsFloat() const { return isFloat ? d : static_cast<double>(i); }
};

// Supplies the value of a name that the resolver mapped to a slot.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Value Variable(int slot) = 0;
};

// Maps a name of the formula to a slot, or -1 when the name is unknown.
using Resolver = std::function<int(std::string_view name)>;

class Expression {
 public:
  Expression() = default;

  // Throws GenICam::RuntimeException on a syntax error or an unknown name.
  static Expression Compile(std::string_view text, Mode mode, const Resolver& resolve);

  Value Evaluate(Reader& reader) const;
  int64_t EvaluateInt(Reader& reader) const;
  double EvaluateFloat(Reader& reader) const;

  bool Empty() const { return m_root < 0; }
  const std::string& Text() const { return m_text; }

  enum class Kind : uint8_t;
  enum class Function : uint8_t;
  struct Op {
    Op(Kind k, Function f) : kind(k), function(f) {}
    Kind kind;
    Function function;
    int a = -1, b = -1, c = -1;
    int slot = -1;
    Value number;
  };

 private:
  friend class Parser;
  Value Eval(int index, Reader& reader) const;
  Value Call(const Op& op, Reader& reader) const;

  std::string m_text;
  Mode m_mode = Mode::Float;
  std::vector<Op> m_ops;
  int m_root = -1;
};

}  // namespace GenApi::formula
