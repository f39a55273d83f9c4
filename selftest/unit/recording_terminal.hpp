// A terminal that keeps what the reports write, with colour changes made visible.
#pragma once

#include <string>

#include "harness/terminal/terminal.hpp"

class RecordingTerminal : public suite::Terminal {
 public:
  std::string text;
  void write(std::string_view t) override { text += t; }
  void flush() override {}
  void set_foreground(suite::Colour c) override {
    text += "[" + std::to_string(static_cast<int>(c)) + "]";
  }
  void reset() override { text += "[reset]"; }
};
