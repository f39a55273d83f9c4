// How much of a tool's output the suite keeps: no honest run of the tool prints more than
// a few kilobytes, and a tool caught in a print loop must not exhaust the memory of a run
// whose cases all flood at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace driver {

// The bytes kept of each output stream of one run.
inline constexpr std::size_t kOutputBound = std::size_t{16} << 20;

// What follows the kept text of a stream that passed the bound: how much was left out.
inline std::string left_out_note(std::uint64_t bytes) {
  return "\n[" + std::to_string(bytes) + " more bytes left out: the suite keeps the first " +
         std::to_string(kOutputBound) + " bytes of a stream]\n";
}

}  // namespace driver
