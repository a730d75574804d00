/*
 * Compiles formula text into a tree of ops and evaluates it against variables supplied by the
 * caller. Compile runs a Parser that appends ops to the Expression, children before parents and
 * linked by index, and turns each variable name into a slot number through the Resolver. Evaluate
 * then walks the tree from the root and asks the Reader for those slots. Values carry their own
 * type: in Float mode literals and variables become doubles, otherwise integers stay integers
 * until they meet a double. Syntax errors throw while compiling, while integer division by zero
 * and unrepresentable values throw during evaluation.
 */
#include "formula/formula.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "GenICam/GCException.h"

namespace GenApi::formula {

enum class Expression::Kind : uint8_t {
  Number, Variable, Negate, Not, BitNot,
  Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor,
  And, Or, Eq, Ne, Lt, Le, Gt, Ge, Conditional, Call
};

// None is for ops whose kind is not Call.
enum class Expression::Function : uint8_t {
  None, Sgn, Neg, Abs, Atan, Cos, Sin, Tan, Asin, Acos, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round, E, Pi
};

namespace {

using Kind = Expression::Kind;
using Function = Expression::Function;

// maxArgs may not exceed 2, the size of the argument array in ParseName. A maxArgs of 0 marks a
// constant, which may also be written without brackets.
struct FunctionInfo {
  const char* name;
  Function function;
  int minArgs, maxArgs;
};

constexpr FunctionInfo kFunctions[] = {
    {"SGN", Function::Sgn, 1, 1},     {"NEG", Function::Neg, 1, 1},     {"ABS", Function::Abs, 1, 1},
    {"ATAN", Function::Atan, 1, 1},   {"COS", Function::Cos, 1, 1},     {"SIN", Function::Sin, 1, 1},
    {"TAN", Function::Tan, 1, 1},     {"ASIN", Function::Asin, 1, 1},   {"ACOS", Function::Acos, 1, 1},
    {"EXP", Function::Exp, 1, 1},     {"LN", Function::Ln, 1, 1},       {"LG", Function::Lg, 1, 1},
    {"SQRT", Function::Sqrt, 1, 1},   {"TRUNC", Function::Trunc, 1, 1}, {"FLOOR", Function::Floor, 1, 1},
    {"CEIL", Function::Ceil, 1, 1},   {"ROUND", Function::Round, 1, 2}, {"E", Function::E, 0, 0},
    {"PI", Function::Pi, 0, 0},
};

// Ignores case by raising the given name to upper case, so the names in the table must be upper
// case. "Sin" and "sin" both find SIN.
const FunctionInfo* FindFunction(std::string_view name) {
  for (const FunctionInfo& f : kFunctions) {
    if (name.size() != std::strlen(f.name)) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(name[i])) == f.name[i];
    if (same) return &f;
  }
  return nullptr;
}

// The position counts characters from 0. The text is printed with an explicit length because a
// string_view need not end in a null.
[[noreturn]] void Fail(std::string_view text, const char* what, size_t position) {
  throw RUNTIME_EXCEPTION("Formula '%.*s': %s at position %zu", static_cast<int>(text.size()), text.data(), what,
                          position);
}

// NaN counts as true, since it compares unequal to 0.
bool Truthy(const Value& v) { return v.isFloat ? v.d != 0 : v.i != 0; }

// Integer arithmetic is done unsigned and converted back here, because signed overflow is
// undefined in C++. The largest integer plus 1 thus becomes the smallest.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// A double as a 64-bit integer, truncated toward zero.
int64_t ToInt(const Value& v, const std::string& text) {
  if (!v.isFloat) return v.i;
  // The upper limit is 2^63, which is itself one too large, hence >=. The lower limit -2^63 still
  // fits, hence <. Converting a value outside this range would be undefined.
  if (!std::isfinite(v.d) || v.d >= 9223372036854775808.0 || v.d < -9223372036854775808.0)
    throw RUNTIME_EXCEPTION("Formula '%s': the value %g is not representable as a 64-bit integer", text.c_str(), v.d);
  return static_cast<int64_t>(v.d);
}

// Square-and-multiply, one step per exponent bit. For 3 to the power 5, bit 0 makes result 3, b
// runs through 9 and 81, and bit 2 makes result 243. The exponent must not be negative, which Eval
// ensures; an exponent of 0 gives 1.
int64_t IntPow(int64_t base, int64_t exponent) {
  uint64_t result = 1, b = static_cast<uint64_t>(base);
  for (uint64_t e = static_cast<uint64_t>(exponent); e; e >>= 1) {
    if (e & 1) result *= b;
    b *= b;
  }
  return Wrap(result);
}

}  // namespace

// Recursive-descent parser over an on-the-fly tokenizer.
class Parser {
 public:
  // Keeps a view of the text and a reference to the resolver, so both must outlive the parser.
  Parser(std::string_view text, Mode mode, const Resolver& resolve, Expression& out)
      : m_text(text), m_mode(mode), m_resolve(resolve), m_out(out) {}

  int ParseAll() {
    // Loads the first token. Each parse function expects its first token to be current and leaves
    // the first one it did not use, so "1 2" stops at the 2 and fails below.
    Next();
    const int root = ParseConditional();
    if (m_token != Token::End) Fail(m_text, "unexpected text", m_tokenStart);
    return root;
  }

 private:
  enum class Token { End, Number, Name, Operator, LParen, RParen, Comma, Question, Colon };

  void Next() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    m_tokenStart = m_pos;
    if (m_pos >= m_text.size()) {
      m_token = Token::End;
      return;
    }
    const char c = m_text[m_pos];
    // ".5" is a number, but a point without a digit after it is not.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
      LexNumber();
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = m_pos + 1;
      // Digits and points may follow the first character, so a dotted name is one token.
      while (end < m_text.size() &&
             (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_' || m_text[end] == '.'))
        ++end;
      m_name = m_text.substr(m_pos, end - m_pos);
      m_pos = end;
      m_token = Token::Name;
      return;
    }
    // Tried before the single characters, otherwise "<=" would be read as "<" followed by "=".
    static const char* const kTwo[] = {"**", "<<", ">>", "<=", ">=", "<>", "==", "!=", "&&", "||"};
    for (const char* op : kTwo) {
      if (m_text.compare(m_pos, 2, op) == 0) {
        m_operator = m_text.substr(m_pos, 2);
        m_pos += 2;
        m_token = Token::Operator;
        return;
      }
    }
    ++m_pos;
    switch (c) {
      case '(': m_token = Token::LParen; return;
      case ')': m_token = Token::RParen; return;
      case ',': m_token = Token::Comma; return;
      case '?': m_token = Token::Question; return;
      case ':': m_token = Token::Colon; return;
      default:
        if (std::strchr("+-*/%&|^~!=<>", c)) {
          m_operator = m_text.substr(m_pos - 1, 1);
          m_token = Token::Operator;
          return;
        }
        Fail(m_text, "unexpected character", m_tokenStart);
    }
  }

  void LexNumber() {
    const size_t start = m_pos;
    if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
      m_pos += 2;
      uint64_t v = 0;
      size_t digits = 0;
      while (m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) {
        const char h = m_text[m_pos++];
        v = v << 4 | static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                        : (std::tolower(h) - 'a' + 10));
        ++digits;
      }
      // Sixteen digits fill 64 bits, and leading zeros count towards the limit. The top bit
      // becomes the sign, so 0xFFFFFFFFFFFFFFFF is -1.
      if (digits == 0 || digits > 16) Fail(m_text, "bad hexadecimal number", start);
      m_number = Value::Int(Wrap(v));
    } else {
      bool fraction = false;
      while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
      if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        fraction = true;
        ++m_pos;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
      }
      if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        size_t e = m_pos + 1;
        if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-')) ++e;
        // The exponent is consumed only if a digit follows: "2e3" is the double 2000, but in "2e"
        // the number ends at 2 and the e becomes a separate name.
        if (e < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[e]))) {
          fraction = true;
          m_pos = e;
          while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        }
      }
      const std::string literal(m_text.substr(start, m_pos - start));
      if (!fraction) {
        // strtoull sets errno on overflow but does not clear it on success, so an old value would
        // be mistaken for a failure.
        errno = 0;
        const unsigned long long v = std::strtoull(literal.c_str(), nullptr, 10);
        if (errno == 0 && v <= static_cast<unsigned long long>(INT64_MAX)) {
          m_number = Value::Int(static_cast<int64_t>(v));
        } else {
          // A decimal literal too large for a signed 64-bit integer becomes a double, unlike a
          // hexadecimal one, which wraps.
          m_number = Value::Float(std::strtod(literal.c_str(), nullptr));
        }
      } else {
        m_number = Value::Float(std::strtod(literal.c_str(), nullptr));
      }
    }
    // Makes 1/2 give 0.5 in Float mode; with integer operands it would give 0.
    if (m_mode == Mode::Float && !m_number.isFloat) m_number = Value::Float(static_cast<double>(m_number.i));
    m_token = Token::Number;
  }

  bool IsOperator(const char* op) const { return m_token == Token::Operator && m_operator == op; }

  // Every op records the height of its subtree: the evaluator recurses once
  // per level, and a left-associative chain (1+1+...+1) grows the tree in a
  // loop of the parser, past the reach of its nesting limit.
  int Add(Expression::Op op) {
    int height = 0;
    // A negative child is an absent operand. A leaf has height 1, 1+2 has height 2 and 1+2+3 has
    // height 3.
    for (const int child : {op.a, op.b, op.c})
      if (child >= 0) height = std::max(height, m_heights[static_cast<size_t>(child)]);
    if (++height > kMaxFormulaDepth) Fail(m_text, "formula too deep", m_tokenStart);
    m_out.m_ops.push_back(op);
    // Runs parallel to m_ops, so the index returned below is valid in both.
    m_heights.push_back(height);
    return static_cast<int>(m_out.m_ops.size()) - 1;
  }
  int Binary(Kind kind, int a, int b) {
    Expression::Op op{kind, Function::None};
    op.a = a;
    op.b = b;
    return Add(op);
  }

  // One level of nesting: a bracket, a function's arguments, a branch of
  // ?:, the operand of a unary operator or an exponent. The parser recurses
  // a bounded number of frames per level, so bounding the levels bounds the
  // stack whatever the input.
  struct Nested {
    explicit Nested(Parser& p) : parser(p) {
      if (++parser.m_nesting > kMaxFormulaNesting)
        throw RUNTIME_EXCEPTION("Formula '%.*s': nested deeper than %d levels at position %zu",
                                static_cast<int>(parser.m_text.size()), parser.m_text.data(), kMaxFormulaNesting,
                                parser.m_tokenStart);
    }
    ~Nested() { --parser.m_nesting; }
    Parser& parser;
  };

  int ParseConditional() {
    const int condition = ParseBinary(0);
    if (m_token != Token::Question) return condition;
    Next();
    // Covers both branches, because a chain of ?: in the false branch recurses once per link.
    const Nested nested(*this);
    const int whenTrue = ParseConditional();
    if (m_token != Token::Colon) Fail(m_text, "':' expected", m_tokenStart);
    Next();
    // Recursing here makes the operator right-associative: a ? b : c ? d : e means a ? b : (c ? d
    // : e).
    const int whenFalse = ParseConditional();
    Expression::Op op{Kind::Conditional, Function::None};
    op.a = condition;
    op.b = whenTrue;
    op.c = whenFalse;
    return Add(op);
  }

  // Binary levels, loosest first; each level is left-associative.
  int ParseBinary(int level) {
    // Entry i of ops belongs to entry i of kinds. Rows with fewer than four operators are padded
    // with null, which ends the search loop.
    struct Level {
      const char* ops[4];
      Kind kinds[4];
    };
    static const Level kLevels[] = {
        {{"||"}, {Kind::Or}},
        {{"&&"}, {Kind::And}},
        {{"|"}, {Kind::BitOr}},
        {{"^"}, {Kind::BitXor}},
        {{"&"}, {Kind::BitAnd}},
        {{"=", "==", "<>", "!="}, {Kind::Eq, Kind::Eq, Kind::Ne, Kind::Ne}},
        {{"<", "<=", ">", ">="}, {Kind::Lt, Kind::Le, Kind::Gt, Kind::Ge}},
        {{"<<", ">>"}, {Kind::Shl, Kind::Shr}},
        {{"+", "-"}, {Kind::Add, Kind::Sub}},
        {{"*", "/", "%"}, {Kind::Mul, Kind::Div, Kind::Mod}},
    };
    constexpr int kCount = sizeof(kLevels) / sizeof(kLevels[0]);
    // Past the tightest binary level, the operand itself is parsed.
    if (level == kCount) return ParseUnary();
    int left = ParseBinary(level + 1);
    for (;;) {
      const Level& l = kLevels[level];
      int found = -1;
      for (int i = 0; i < 4 && l.ops[i]; ++i)
        if (IsOperator(l.ops[i])) found = i;
      if (found < 0) return left;
      Next();
      // The right side is parsed one level tighter, so the next operator of this level returns to
      // the loop: 10-4-3 becomes (10-4)-3, which is 3.
      const int right = ParseBinary(level + 1);
      left = Binary(l.kinds[found], left, right);
    }
  }

  int ParseUnary() {
    if (IsOperator("-") || IsOperator("+") || IsOperator("!") || IsOperator("~")) {
      // Must be saved before Next, which may overwrite m_operator.
      const char op = m_operator[0];
      Next();
      const Nested nested(*this);
      const int operand = ParseUnary();
      // A unary plus leaves no op in the tree.
      if (op == '+') return operand;
      Expression::Op node{op == '-' ? Kind::Negate : op == '!' ? Kind::Not : Kind::BitNot, Function::None};
      node.a = operand;
      return Add(node);
    }
    // Power binds tighter than a sign before it, so -2**2 is -(2**2), which is -4.
    return ParsePower();
  }

  int ParsePower() {
    const int base = ParsePrimary();
    if (!IsOperator("**")) return base;
    Next();
    const Nested nested(*this);
    // 2**3**2 is therefore 2**9, which is 512, and 2**-1 is accepted.
    const int exponent = ParseUnary();  // right-associative, may carry a sign
    return Binary(Kind::Pow, base, exponent);
  }

  int ParsePrimary() {
    switch (m_token) {
      case Token::Number: {
        Expression::Op op{Kind::Number, Function::None};
        // Copied before Next, which overwrites m_number when another number follows.
        op.number = m_number;
        Next();
        return Add(op);
      }
      case Token::LParen: {
        Next();
        const Nested nested(*this);
        const int inner = ParseConditional();
        if (m_token != Token::RParen) Fail(m_text, "')' expected", m_tokenStart);
        Next();
        // Brackets need no op of their own, since the shape of the tree already holds the
        // grouping.
        return inner;
      }
      case Token::Name: return ParseName();
      default: Fail(m_text, m_token == Token::End ? "unexpected end" : "operand expected", m_tokenStart);
    }
  }

  int ParseName() {
    // Next replaces m_name, so the name and its position are kept for the lookups and messages
    // below.
    const std::string_view name = m_name;
    const size_t at = m_tokenStart;
    Next();
    // A name followed by a bracket is looked up as a function without asking the resolver.
    if (m_token == Token::LParen) {
      const FunctionInfo* f = FindFunction(name);
      if (!f) Fail(m_text, "unknown function", at);
      Next();
      const Nested nested(*this);
      // An argument left out stays -1, which is how Call tells ROUND(x) from ROUND(x, n).
      int args[2] = {-1, -1};
      int count = 0;
      if (m_token != Token::RParen) {
        for (;;) {
          // Checked before storing, so args cannot overflow.
          if (count == f->maxArgs) Fail(m_text, "too many arguments", m_tokenStart);
          args[count++] = ParseConditional();
          if (m_token != Token::Comma) break;
          Next();
        }
      }
      if (m_token != Token::RParen) Fail(m_text, "')' expected", m_tokenStart);
      if (count < f->minArgs) Fail(m_text, "too few arguments", m_tokenStart);
      Next();
      Expression::Op op{Kind::Call, f->function};
      op.a = args[0];
      op.b = args[1];
      return Add(op);
    }
    // Variables come before constants: if the resolver knows a name E, it hides the number e,
    // which can then still be written E().
    const int slot = m_resolve ? m_resolve(name) : -1;
    if (slot >= 0) {
      Expression::Op op{Kind::Variable, Function::None};
      op.slot = slot;
      return Add(op);
    }
    if (const FunctionInfo* f = FindFunction(name); f && f->maxArgs == 0) {
      Expression::Op op{Kind::Call, f->function};
      return Add(op);
    }
    throw RUNTIME_EXCEPTION("Formula '%.*s': unknown name '%.*s'", static_cast<int>(m_text.size()), m_text.data(),
                            static_cast<int>(name.size()), name.data());
  }

  std::string_view m_text;
  Mode m_mode;
  const Resolver& m_resolve;
  Expression& m_out;
  size_t m_pos = 0, m_tokenStart = 0;
  int m_nesting = 0;
  std::vector<int> m_heights;
  Token m_token = Token::End;
  std::string_view m_name, m_operator;
  Value m_number;
};

Expression Expression::Compile(std::string_view text, Mode mode, const Resolver& resolve) {
  Expression e;
  e.m_text = std::string(text);
  e.m_mode = mode;
  // The parser is given the Expression's own copy of the text, which Evaluate also needs for its
  // error messages.
  Parser parser(e.m_text, mode, resolve, e);
  e.m_root = parser.ParseAll();
  return e;
}

Value Expression::Evaluate(Reader& reader) const {
  if (m_root < 0) throw LOGICAL_ERROR_EXCEPTION("Evaluating an empty formula");
  return Eval(m_root, reader);
}

// Drops the fraction, so 7 / 2.0 yields 3. An infinite, NaN or too large result throws.
int64_t Expression::EvaluateInt(Reader& reader) const { return ToInt(Evaluate(reader), m_text); }

double Expression::EvaluateFloat(Reader& reader) const { return Evaluate(reader).AsFloat(); }

Value Expression::Eval(int index, Reader& reader) const {
  const Op& op = m_ops[static_cast<size_t>(index)];
  const bool floatMode = m_mode == Mode::Float;
  // Results of comparisons and bit operations take the type of the mode, so that Float mode keeps
  // on calculating in doubles.
  auto boolean = [&](bool b) { return floatMode ? Value::Float(b ? 1 : 0) : Value::Int(b ? 1 : 0); };
  auto integer = [&](int64_t v) { return floatMode ? Value::Float(static_cast<double>(v)) : Value::Int(v); };

  switch (op.kind) {
    case Kind::Number: return op.number;
    case Kind::Variable: {
      const Value v = reader.Variable(op.slot);
      // In the other mode a double from the reader stays a double and makes the arithmetic around
      // it floating-point.
      return floatMode && !v.isFloat ? Value::Float(static_cast<double>(v.i)) : v;
    }
    case Kind::Negate: {
      const Value v = Eval(op.a, reader);
      // Negating the smallest integer wraps back to itself.
      return v.isFloat ? Value::Float(-v.d) : Value::Int(Wrap(0 - static_cast<uint64_t>(v.i)));
    }
    case Kind::Not: return boolean(!Truthy(Eval(op.a, reader)));
    case Kind::BitNot: return integer(~ToInt(Eval(op.a, reader), m_text));
    // The right operand is skipped when the left one decides, so its variables are not read and
    // its errors do not arise. The same holds for the branch that ?: does not take, which makes B
    // = 0 ? 0 : A / B usable when B is 0.
    case Kind::And: return boolean(Truthy(Eval(op.a, reader)) && Truthy(Eval(op.b, reader)));
    case Kind::Or: return boolean(Truthy(Eval(op.a, reader)) || Truthy(Eval(op.b, reader)));
    case Kind::Conditional: return Truthy(Eval(op.a, reader)) ? Eval(op.b, reader) : Eval(op.c, reader);
    case Kind::Call: return Call(op, reader);
    default: break;
  }

  // The kinds left over are binary and need both operands.
  const Value a = Eval(op.a, reader);
  const Value b = Eval(op.b, reader);
  // One double operand is enough to make the arithmetic and the comparisons below use x and y.
  const bool isFloat = a.isFloat || b.isFloat;
  const double x = a.AsFloat(), y = b.AsFloat();
  switch (op.kind) {
    case Kind::Add:
      return isFloat ? Value::Float(x + y) : Value::Int(Wrap(static_cast<uint64_t>(a.i) + static_cast<uint64_t>(b.i)));
    case Kind::Sub:
      return isFloat ? Value::Float(x - y) : Value::Int(Wrap(static_cast<uint64_t>(a.i) - static_cast<uint64_t>(b.i)));
    case Kind::Mul:
      return isFloat ? Value::Float(x * y) : Value::Int(Wrap(static_cast<uint64_t>(a.i) * static_cast<uint64_t>(b.i)));
    case Kind::Div:
      // Dividing a double by zero gives infinity or NaN and does not throw, unlike the integer
      // case.
      if (isFloat) return Value::Float(x / y);
      if (b.i == 0) throw RUNTIME_EXCEPTION("Formula '%s': division by zero", m_text.c_str());
      // The smallest integer divided by -1 does not fit and would be undefined, so the division
      // becomes a wrapping negation.
      if (b.i == -1) return Value::Int(Wrap(0 - static_cast<uint64_t>(a.i)));
      return Value::Int(a.i / b.i);
    case Kind::Mod:
      if (isFloat) return Value::Float(std::fmod(x, y));
      if (b.i == 0) throw RUNTIME_EXCEPTION("Formula '%s': remainder by zero", m_text.c_str());
      // Any integer leaves remainder 0 here, and computing it for the smallest integer would be
      // undefined.
      if (b.i == -1) return Value::Int(0);
      // The remainder takes the sign of the left operand: -7 % 2 is -1, matching -7 / 2, which is
      // -3.
      return Value::Int(a.i % b.i);
    case Kind::Pow:
      // A negative exponent gives a double even for integers: 2**-1 is 0.5.
      if (isFloat || b.i < 0) return Value::Float(std::pow(x, y));
      return Value::Int(IntPow(a.i, b.i));
    case Kind::Shl: {
      const int64_t v = ToInt(a, m_text), n = ToInt(b, m_text);
      // C++ leaves shifts by a negative count or by more than 63 undefined, so these are defined
      // here as shifting every bit out.
      return integer(n < 0 || n > 63 ? 0 : Wrap(static_cast<uint64_t>(v) << n));
    }
    case Kind::Shr: {
      const int64_t v = ToInt(a, m_text), n = ToInt(b, m_text);
      // Keeps the sign: -8 >> 1 is -4. A count out of range leaves nothing but copies of the sign
      // bit, -1 or 0.
      return integer(n < 0 || n > 63 ? (v < 0 ? -1 : 0) : v >> n);
    }
    case Kind::BitAnd: return integer(ToInt(a, m_text) & ToInt(b, m_text));
    case Kind::BitOr: return integer(ToInt(a, m_text) | ToInt(b, m_text));
    case Kind::BitXor: return integer(ToInt(a, m_text) ^ ToInt(b, m_text));
    // Integers are compared as integers, because doubles cannot tell 2^53 from 2^53 + 1.
    case Kind::Eq: return boolean(isFloat ? x == y : a.i == b.i);
    case Kind::Ne: return boolean(isFloat ? x != y : a.i != b.i);
    case Kind::Lt: return boolean(isFloat ? x < y : a.i < b.i);
    case Kind::Le: return boolean(isFloat ? x <= y : a.i <= b.i);
    case Kind::Gt: return boolean(isFloat ? x > y : a.i > b.i);
    case Kind::Ge: return boolean(isFloat ? x >= y : a.i >= b.i);
    default: throw LOGICAL_ERROR_EXCEPTION("Formula '%s': corrupt expression", m_text.c_str());
  }
}

Value Expression::Call(const Op& op, Reader& reader) const {
  // The constants have no operand, so they must return before op.a is evaluated. They are doubles
  // in both modes.
  if (op.function == Function::E) return Value::Float(M_E);
  if (op.function == Function::Pi) return Value::Float(M_PI);
  const Value v = Eval(op.a, reader);
  const double x = v.AsFloat();
  switch (op.function) {
    // Keeps the operand's type. NaN fails both tests and gives 0.
    case Function::Sgn: return v.isFloat ? Value::Float(x > 0 ? 1 : x < 0 ? -1 : 0) : Value::Int(v.i > 0 ? 1 : v.i < 0 ? -1 : 0);
    case Function::Neg: return v.isFloat ? Value::Float(-x) : Value::Int(Wrap(0 - static_cast<uint64_t>(v.i)));
    case Function::Abs:
      return v.isFloat ? Value::Float(std::fabs(x))
                       : Value::Int(v.i < 0 ? Wrap(0 - static_cast<uint64_t>(v.i)) : v.i);
    // From here to Sqrt the result is a double even for an integer, and an argument outside the
    // domain, as in SQRT(-1), gives NaN and does not throw.
    case Function::Atan: return Value::Float(std::atan(x));
    case Function::Cos: return Value::Float(std::cos(x));
    case Function::Sin: return Value::Float(std::sin(x));
    case Function::Tan: return Value::Float(std::tan(x));
    case Function::Asin: return Value::Float(std::asin(x));
    case Function::Acos: return Value::Float(std::acos(x));
    case Function::Exp: return Value::Float(std::exp(x));
    case Function::Ln: return Value::Float(std::log(x));
    case Function::Lg: return Value::Float(std::log10(x));
    case Function::Sqrt: return Value::Float(std::sqrt(x));
    // An integer is already whole and is returned as it is, which spares large values the rounding
    // of a double.
    case Function::Trunc: return v.isFloat ? Value::Float(std::trunc(x)) : v;
    case Function::Floor: return v.isFloat ? Value::Float(std::floor(x)) : v;
    case Function::Ceil: return v.isFloat ? Value::Float(std::ceil(x)) : v;
    case Function::Round: {
      // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      if (op.b < 0) return v.isFloat ? Value::Float(std::round(x)) : v;
      // ROUND(3.14159, 2) scales by 100 to 314.159, rounds to 314 and returns 3.14. A negative
      // count rounds before the point, so ROUND(1234, -2) gives about 1200, as a double.
      const double scale = std::pow(10.0, static_cast<double>(ToInt(Eval(op.b, reader), m_text)));
      return Value::Float(std::round(x * scale) / scale);
    }
    default: throw LOGICAL_ERROR_EXCEPTION("Formula '%s': corrupt expression", m_text.c_str());
  }
}

}  // namespace GenApi::formula
