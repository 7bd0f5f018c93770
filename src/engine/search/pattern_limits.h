#pragma once
// PCRE2's limits for matching one line (or cell, or path) of a grep: ten
// times its default number of steps, a heap of 256 MB for the interpreter's
// backtracking, and 8 MB of stack for the compiled code (its default of
// 32 KB ends deep nestings early). A pattern that backtracks a lot, such as
// (a|a)+b, still decides subjects of a few dozen characters; the limits
// bound the cost of one subject (about a second at worst), and a subject
// that meets them is counted as undecided, never as a miss.

#include <cstddef>
#include <cstdint>

namespace trawlex::pattern_limits {

constexpr uint32_t kMatchLimit = 100'000'000;
constexpr uint32_t kHeapLimitKib = 256 * 1024;
constexpr std::size_t kJitStackBytes = std::size_t{8} << 20;

}  // namespace trawlex::pattern_limits
