// The formula evaluator against expressions with known values.
#include "formula/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "GenICam/GCException.h"

namespace {

using GenApi::formula::Expression;
using GenApi::formula::Mode;
using GenApi::formula::Value;

// Variables by name; every lookup of a known name is counted.
class Variables : public GenApi::formula::Reader {
 public:
  // Gives each name a slot, its index in m_names, in the map's sorted order: F 0, Sel.Min 1, X 2,
  // Y 3, ZERO 4. The loop must walk m_values, as the parameter has been moved from.
  Variables(std::map<std::string, Value> values) : m_values(std::move(values)) {
    for (const auto& [name, v] : m_values) m_names.push_back(name);
  }
  // Used while a formula compiles; -1 marks an unknown name, which the compiler must refuse. A
  // dotted name such as Sel.Min is looked up whole. Does not count as a read.
  int Resolve(std::string_view name) const {
    for (size_t i = 0; i < m_names.size(); ++i)
      if (m_names[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Used while a formula is evaluated. The slot must be one that Resolve returned, as the index
  // into m_names is unchecked.
  Value Variable(int slot) override {
    ++reads;
    return m_values.at(m_names[static_cast<size_t>(slot)]);
  }
  int reads = 0;

 private:
  std::map<std::string, Value> m_values;
  std::vector<std::string> m_names;
};

Variables DefaultVariables() {
  return Variables({{"X", Value::Int(10)},
                    {"Y", Value::Int(-3)},
                    {"F", Value::Float(2.5)},
                    {"ZERO", Value::Int(0)},
                    {"Sel.Min", Value::Int(7)}});
}

// Names are turned into slots here, so the expression must be evaluated with the vars it was
// compiled against, or with a set of the same names.
Expression Compile(const std::string& text, Mode mode, const Variables& vars) {
  return Expression::Compile(text, mode, [&](std::string_view n) { return vars.Resolve(n); });
}

struct IntCase {
  const char* formula;
  int64_t expected;
};

TEST(Formula, IntegerModeValues) {
  // Division follows its operands: 7 / 2 is cut to 3 at once, while 7 / 2.0 stays 3.5 until the
  // final conversion to int64. Comparisons group from the left, so 3 > 2 > 1 becomes 1 > 1, which
  // is 0. Power binds tighter than the sign: -2 ** 2 is -(2 ** 2). Shift counts of 64 and more
  // have defined results, unlike in C++: 0 to the left, copies of the sign bit to the right. 3 **
  // 40 exceeds int64 and wraps.
  const IntCase cases[] = {
      // precedence and associativity
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},
      {"100 / 10 / 5", 2},
      {"2 ** 3 ** 2", 512},
      {"-2 ** 2", -4},
      {"2 ** -1", 0},  // 0.5, truncated at the end
      {"1 + 2 << 3", 24},
      {"1 | 2 ^ 3 & 5", 3},  // 1 | (2 ^ (3 & 5))
      {"1 < 2 = 1", 1},
      {"3 > 2 > 1", 0},
      {"1 || 0 && 0", 1},
      {"0 ? 1 : 0 ? 2 : 3", 3},
      {"X > 5 ? X * 2 : X", 20},
      // integer semantics
      {"7 / 2", 3},
      {"-7 / 2", -3},
      {"7 % -3", 1},
      {"-7 % 3", -1},
      {"7 / 2.0", 3},  // 3.5 truncated
      {"X / Y", -3},
      {"F * 4", 10},
      {"SQRT(16) + 1", 5},
      {"ROUND(2.5)", 3},
      {"ROUND(-2.5)", -3},
      {"TRUNC(-2.7)", -2},
      {"FLOOR(-2.5)", -3},
      {"CEIL(2.1)", 3},
      {"ABS(Y)", 3},
      {"SGN(Y) + SGN(0) * 5", -1},
      {"NEG(X)", -10},
      {"abs(-4)", 4},
      // 64-bit bit operations
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"1 << 63", INT64_MIN},
      {"(1 << 63) >> 63", -1},
      {"0x8000000000000000 >> 4", static_cast<int64_t>(0xF800000000000000ull)},
      {"~0", -1},
      {"~0xFF & 0xFFFF", 0xFF00},
      {"0xF0F0 ^ 0xFFFF", 0x0F0F},
      {"1 << 64", 0},
      {"-8 >> 70", -1},
      {"(0x123456789A >> 8) & 0xFF", 0x78},
      {"9223372036854775807 + 1", INT64_MIN},  // wraps
      {"3 ** 40", static_cast<int64_t>(12157665459056928801ull)},
      // comparisons and logic
      {"X = 10", 1},
      {"X == 10", 1},
      {"X <> 10", 0},
      {"X != 9", 1},
      {"!ZERO", 1},
      {"!X", 0},
      {"X >= 10 && Y <= -3", 1},
      // lazy operands: the untaken branch may divide by zero
      {"ZERO = 0 ? 1 : X / ZERO", 1},
      {"ZERO && X / ZERO", 0},
      {"X || X / ZERO", 1},
      // variable attributes and constants
      {"Sel.Min * 2", 14},
      {"E() > 2.7 && PI() < 3.15", 1},
      {"ROUND(PI() * 1000)", 3142},
  };
  Variables vars = DefaultVariables();
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(Compile(c.formula, Mode::Integer, vars).EvaluateInt(vars), c.expected);
  }
}

struct FloatCase {
  const char* formula;
  double expected;
};

TEST(Formula, FloatModeValues) {
  // Two integer literals divide as doubles here, so 7 / 2 keeps its fraction, while bit operators
  // still work on integers: 5.9 & 3 is 5 & 3. ROUND's second argument counts decimal places, and a
  // negative one rounds left of the point: -2 takes 1234.5 to whole hundreds.
  const FloatCase cases[] = {
      {"7 / 2", 3.5},
      {"X / 4", 2.5},
      {"-7 % 3", -1},
      {"7.5 % 2", 1.5},
      {"2 ** -1", 0.5},
      {"2 ** 0.5", std::sqrt(2.0)},
      {"1.5e3 + .5", 1500.5},
      {"ROUND(2.345, 2)", 2.35},
      {"ROUND(1234.5, -2)", 1200},
      {"ATAN(1) * 4", M_PI},
      {"COS(0) + SIN(0) + TAN(0)", 1},
      {"EXP(1)", M_E},
      {"LN(E())", 1},
      {"LG(1000)", 3},
      {"SQRT(F * F)", 2.5},
      {"0x10 | 1", 17},
      {"5.9 & 3", 1},  // operands truncated first
      {"X > F", 1},
      {"(X + 0.5) * 2", 21},
  };
  Variables vars = DefaultVariables();
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.formula);
    EXPECT_NEAR(Compile(c.formula, Mode::Float, vars).EvaluateFloat(vars), c.expected, 1e-9);
  }
}

TEST(Formula, FloatDivisionByZeroFollowsIeee) {
  Variables vars = DefaultVariables();
  EXPECT_EQ(Compile("1 / ZERO", Mode::Float, vars).EvaluateFloat(vars), INFINITY);
  EXPECT_EQ(Compile("-1 / ZERO", Mode::Float, vars).EvaluateFloat(vars), -INFINITY);
  // NaN equals nothing, itself included, so EXPECT_EQ could not test it.
  EXPECT_TRUE(std::isnan(Compile("ZERO / ZERO", Mode::Float, vars).EvaluateFloat(vars)));
}

TEST(Formula, IntegerErrors) {
  Variables vars = DefaultVariables();
  // The throw may come from compiling or from evaluating; either passes. 1e300 * 1e300 overflows
  // to infinity, which no int64 can hold.
  for (const char* formula : {"X / ZERO", "X % ZERO", "1 / 0", "SQRT(-1)", "1.0 / ZERO", "1e300 * 1e300"}) {
    SCOPED_TRACE(formula);
    EXPECT_THROW(Compile(formula, Mode::Integer, vars).EvaluateInt(vars), GenICam::RuntimeException);
  }
  // The one overflowing quotient wraps instead of trapping.
  EXPECT_EQ(Compile("(1 << 63) / -1", Mode::Integer, vars).EvaluateInt(vars), INT64_MIN);
  // In C++ this remainder is undefined too, because the quotient 2^63 does not fit in int64, so
  // the evaluator cannot leave it to the plain operator.
  EXPECT_EQ(Compile("(1 << 63) % -1", Mode::Integer, vars).EvaluateInt(vars), 0);
}

TEST(Formula, SyntaxErrorsAreRefused) {
  Variables vars = DefaultVariables();
  for (const char* formula :
       {"", "1 +", "(1", "1)", "X Y", "1 ? 2", "UNKNOWN + 1", "FOO(1)", "SIN()", "ROUND(1, 2, 3)", "0x", "1 $ 2",
        "X..Min", "Sel.Max"}) {
    SCOPED_TRACE(formula);
    // Only Compile runs here, so the refusal has to come before evaluation. UNKNOWN and Sel.Max
    // are well-formed names that fail because Resolve returns -1.
    EXPECT_THROW(Compile(formula, Mode::Integer, vars), GenICam::RuntimeException);
  }
  // Deep nesting is refused rather than exhausting the stack.
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  EXPECT_THROW(Compile(deep, Mode::Integer, vars), GenICam::RuntimeException);
}

// "1 op 1 op ... op 1" with `terms` ones.
std::string Chain(int terms, const char* op = " + ") {
  std::string s = "1";
  for (int i = 1; i < terms; ++i) (s += op) += "1";
  return s;
}

TEST(Formula, TreeDepthIsBoundedNotLength) {
  using GenApi::formula::kMaxFormulaDepth;
  Variables vars = DefaultVariables();
  // A chain of n terms at one level builds a tree n deep.
  EXPECT_EQ(Compile(Chain(kMaxFormulaDepth), Mode::Integer, vars).EvaluateInt(vars), kMaxFormulaDepth);
  for (const Mode mode : {Mode::Integer, Mode::Float}) {
    for (const int terms : {kMaxFormulaDepth + 1, 7000, 100000}) {
      SCOPED_TRACE(terms);
      EXPECT_THROW(Compile(Chain(terms), mode, vars), GenICam::RuntimeException);
      EXPECT_THROW(Compile(Chain(terms, " * "), mode, vars), GenICam::RuntimeException);
    }
  }
  // As many terms, wide instead of deep: 70 sums of 100 ones, summed.
  std::string wide = "(" + Chain(100) + ")";
  // Each group is about 100 deep and the outer sum adds about 70, so the tree stays near 170
  // levels although it holds the same 7000 ones that are refused as a single chain.
  for (int i = 1; i < 70; ++i) wide += " + (" + Chain(100) + ")";
  EXPECT_EQ(Compile(wide, Mode::Integer, vars).EvaluateInt(vars), 7000);
  EXPECT_EQ(Compile(wide, Mode::Float, vars).EvaluateFloat(vars), 7000.0);
}

// `levels` nestings of one construct around an operand: the text, and its
// value when evaluated.
struct Nesting {
  const char* construct;
  // Plain function pointers, so the table's lambdas cannot capture. One int64 result serves both
  // modes, so a construct must give the same whole number in each.
  std::string (*build)(int levels);
  int64_t (*value)(int levels);
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// With n = 2 the texts include (1 + (1 + 1)), which is 3 or n + 1, and --5, which is 5; an odd
// count of signs leaves -5. An odd count of nots turns 0 into 1. Exponents nest because ** groups
// from the right.
const Nesting kNestings[] = {
    {"brackets", [](int n) { return Repeat("(1 + ", n) + "1" + Repeat(")", n); },
     [](int n) { return int64_t{n} + 1; }},
    {"function calls", [](int n) { return Repeat("ABS(", n) + "Y" + Repeat(")", n); }, [](int) { return int64_t{3}; }},
    {"unary minus", [](int n) { return Repeat("-", n) + "5"; }, [](int n) { return n % 2 ? int64_t{-5} : 5; }},
    {"logical not", [](int n) { return Repeat("!", n) + "0"; }, [](int n) { return int64_t{n % 2}; }},
    // X is 10: the last branch is taken.
    {"?: chains", [](int n) {
       // For n = 2: X = 100 ? 0 : X = 101 ? 1 : 77. Each condition fails, so evaluation passes
       // through all n levels.
       std::string s;
       for (int i = 0; i < n; ++i) s += "X = " + std::to_string(100 + i) + " ? " + std::to_string(i) + " : ";
       return s + "77";
     },
     [](int) { return int64_t{77}; }},
    {"?: in the true branch", [](int n) { return Repeat("X ? ", n) + "9" + Repeat(" : 0", n); },
     [](int) { return int64_t{9}; }},
    {"exponents", [](int n) { return Repeat("1 ** ", n) + "2"; }, [](int) { return int64_t{1}; }},
};

TEST(Formula, NestingIsBoundedByLevelsNotRecursion) {
  using GenApi::formula::kMaxFormulaNesting;
  static_assert(kMaxFormulaNesting >= 64, "descriptions nest 64 brackets deep");
  Variables vars = DefaultVariables();
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.construct);
    // The limit itself must still pass and one level more must fail, for each construct alike.
    for (const int levels : {64, kMaxFormulaNesting}) {
      SCOPED_TRACE(levels);
      EXPECT_EQ(Compile(n.build(levels), Mode::Integer, vars).EvaluateInt(vars), n.value(levels));
      EXPECT_EQ(Compile(n.build(levels), Mode::Float, vars).EvaluateFloat(vars), static_cast<double>(n.value(levels)));
    }
    // Past the limit, and far past it (hostile input), a clear refusal.
    for (const int levels : {kMaxFormulaNesting + 1, 5000, 200000}) {
      SCOPED_TRACE(levels);
      try {
        Compile(n.build(levels), Mode::Integer, vars);
        ADD_FAILURE() << "compiled";
      } catch (const GenICam::RuntimeException& e) {
        // The message is checked because other refusals, such as a syntax error, throw the same
        // type.
        EXPECT_NE(std::string(e.GetDescription()).find("nested deeper than"), std::string::npos) << e.GetDescription();
      }
    }
  }
}

TEST(Formula, VariablesAreReadOnlyWhenNeeded) {
  Variables vars = DefaultVariables();
  // Compiling must fetch no value: the count below would include a read made by Compile.
  const Expression e = Compile("ZERO ? X : Y", Mode::Integer, vars);
  EXPECT_EQ(e.EvaluateInt(vars), -3);
  EXPECT_EQ(vars.reads, 2);  // ZERO and Y, not X
}

}  // namespace
