#include "harness/terminal/terminfo/tparm.hpp"

#include <algorithm>
#include <vector>

#include "harness/terminal/terminfo/ascii.hpp"
#include "harness/terminal/terminfo/printf_format.hpp"

namespace suite::terminfo {
namespace {

constexpr std::size_t kParameterCount = 9;

std::int32_t wrap(std::uint32_t value) {
  return static_cast<std::int32_t>(value);
}

// Arithmetic wraps around at 32 bits, like the int arithmetic of the terminals' software;
// division by zero gives 0.
std::int32_t apply_binary(char op, std::int32_t a, std::int32_t b) {
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  switch (op) {
    case '+':
      return wrap(ua + ub);
    case '-':
      return wrap(ua - ub);
    case '*':
      return wrap(ua * ub);
    case '/':
      return b == 0 ? 0 : (b == -1 ? wrap(0u - ua) : a / b);
    case 'm':
      return b == 0 || b == -1 ? 0 : a % b;
    case '&':
      return a & b;
    case '|':
      return a | b;
    case '^':
      return a ^ b;
    case '=':
      return a == b;
    case '>':
      return a > b;
    case '<':
      return a < b;
    case 'A':
      return a != 0 && b != 0;
    case 'O':
      return a != 0 || b != 0;
    default:
      return 0;
  }
}

bool is_binary_operator(char c) {
  return std::string_view("+-*/m&|^=><AO").find(c) != std::string_view::npos;
}

class Expander {
 public:
  Expander(std::string_view capability, std::span<const Value> parameters, StaticVariables& statics)
      : input_(capability), statics_(statics) {
    std::copy_n(parameters.begin(), std::min(parameters.size(), kParameterCount),
                parameters_.begin());
  }

  std::string run() {
    while (position_ < input_.size()) {
      const char c = input_[position_++];
      if (c != '%') {
        output_ += c;
      } else if (position_ < input_.size()) {
        run_code(input_[position_++]);
      }
    }
    return std::move(output_);
  }

 private:
  void push(const Value& value) { stack_.push_back(value); }
  // Built in place: moving a temporary variant into the stack trips a false
  // "may be used uninitialized" warning of GCC 12 at -O2.
  void push(std::int32_t number) { stack_.emplace_back(std::in_place_type<std::int32_t>, number); }

  Value pop() {
    if (stack_.empty()) return std::int32_t{0};
    Value top = std::move(stack_.back());
    stack_.pop_back();
    return top;
  }

  std::int32_t pop_number() {
    const auto top = pop();
    const auto* number = std::get_if<std::int32_t>(&top);
    return number != nullptr ? *number : 0;
  }

  // A number gives its decimal text; an empty stack, the empty string.
  std::string pop_string() {
    if (stack_.empty()) return {};
    auto top = pop();
    if (auto* text = std::get_if<std::string>(&top)) return std::move(*text);
    return std::to_string(std::get<std::int32_t>(top));
  }

  // The character after the code, consumed when it is in [low, high].
  bool take_in_range(char low, char high, std::size_t& index) {
    if (position_ >= input_.size() || input_[position_] < low || input_[position_] > high) {
      return false;
    }
    index = static_cast<std::size_t>(input_[position_++] - low);
    return true;
  }

  void run_code(char code) {
    std::size_t index = 0;
    switch (code) {
      case '%':
        output_ += '%';
        return;
      case 'c':
        output_ += static_cast<char>(pop_number());
        return;
      case 'p':
        if (take_in_range('1', '9', index)) push(parameters_[index]);
        return;
      case 'P':
        if (take_in_range('a', 'z', index)) {
          dynamic_[index] = pop();
        } else if (take_in_range('A', 'Z', index)) {
          statics_.values[index] = pop();
        }
        return;
      case 'g':
        if (take_in_range('a', 'z', index)) {
          push(dynamic_[index]);
        } else if (take_in_range('A', 'Z', index)) {
          push(statics_.values[index]);
        }
        return;
      case '\'':
        push_character_constant();
        return;
      case '{':
        push_integer_constant();
        return;
      case 'l':
        push(static_cast<std::int32_t>(pop_string().size()));
        return;
      case '!':
        push(std::int32_t{pop_number() == 0});
        return;
      case '~':
        push(~pop_number());
        return;
      case 'i':
        increment_first_two();
        return;
      case '?':
      case ';':
        return;
      case 't':
        if (pop_number() == 0) skip_past_branch(BranchEnd::else_or_end);
        return;
      case 'e':
        skip_past_branch(BranchEnd::end_only);
        return;
      default:
        break;
    }
    if (is_binary_operator(code)) {
      const auto b = pop_number();
      const auto a = pop_number();
      push(apply_binary(code, a, b));
      return;
    }
    --position_;
    run_format();
  }

  // %'c': the character's code; the closing quote is required.
  void push_character_constant() {
    if (position_ + 1 < input_.size() && input_[position_ + 1] == '\'') {
      push(std::int32_t{static_cast<unsigned char>(input_[position_])});
      position_ += 2;
    }
  }

  // %{nn}: decimal digits and the closing brace are required.
  void push_integer_constant() {
    auto end = position_;
    std::uint32_t value = 0;
    while (end < input_.size() && is_ascii_digit(input_[end])) {
      value = value * 10 + static_cast<std::uint32_t>(input_[end++] - '0');
    }
    if (end == position_ || end >= input_.size() || input_[end] != '}') return;
    push(wrap(value));
    position_ = end + 1;
  }

  // %i makes the first two parameters one-based; a second %i changes nothing more.
  void increment_first_two() {
    if (incremented_) return;
    incremented_ = true;
    for (std::size_t i = 0; i < 2; ++i) {
      if (auto* number = std::get_if<std::int32_t>(&parameters_[i])) {
        *number = wrap(static_cast<std::uint32_t>(*number) + 1);
      }
    }
  }

  // Which mark ends a skipped branch: after a false %t, the matching %e or %;; after a
  // finished then-part (%e reached), the matching %; only.
  enum class BranchEnd { else_or_end, end_only };

  // Continues after the mark that ends the branch at this depth.
  void skip_past_branch(BranchEnd branch_end) {
    int depth = 0;
    while (position_ < input_.size()) {
      if (input_[position_++] != '%' || position_ >= input_.size()) continue;
      const char code = input_[position_++];
      if (code == '?') {
        ++depth;
      } else if (code == ';') {
        if (depth-- == 0) return;
      } else if (code == 'e' && depth == 0 && branch_end == BranchEnd::else_or_end) {
        return;
      }
    }
  }

  // %[[:]flags][width[.precision]][doxXs], and %c after a width, which ignores it. Text
  // that is no format writes nothing.
  void run_format() {
    const auto parsed = parse_format(input_, position_);
    position_ = parsed.end;
    if (!parsed.valid) return;
    switch (parsed.conversion) {
      case 'c':
        output_ += static_cast<char>(pop_number());
        break;
      case 's':
        output_ += format_string(parsed.spec, pop_string());
        break;
      default:
        output_ += format_number(parsed.spec, parsed.conversion, pop_number());
        break;
    }
  }

  std::string_view input_;
  std::size_t position_ = 0;
  std::array<Value, kParameterCount> parameters_{};
  std::array<Value, 26> dynamic_{};
  StaticVariables& statics_;
  std::vector<Value> stack_;
  std::string output_;
  bool incremented_ = false;
};

}  // namespace

std::string expand_parameterized(std::string_view capability, std::span<const Value> parameters,
                                 StaticVariables& statics) {
  return Expander(capability, parameters, statics).run();
}

}  // namespace suite::terminfo
