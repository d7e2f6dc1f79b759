/*
 * Walks argv once, splitting a --NAME=VALUE word at its first =; the other calls work on the word
 * next() last reached.
 */
#include "hosts/shared/config/args.h"

namespace args {

bool Reader::next() {
  if (++i_ >= argc_) return false;
  word_ = name_ = argv_[i_];
  value_ = nullptr;
  if (word_.rfind("--", 0) == 0) {
    if (const auto eq = word_.find('='); eq != std::string_view::npos) {
      name_ = word_.substr(0, eq);
      // Points into argv itself, so the value stays null-terminated; --speed= gives an empty
      // value, not a missing one.
      value_ = argv_[i_] + eq + 1;
    }
  }
  return true;
}

const char* Reader::value(const char* what, std::string& err) {
  if (value_) return value_;
  if (i_ + 1 >= argc_) {
    err = std::string(name_) + " needs a value: " + what;
    return nullptr;
  }
  // Stepping i_ consumes the word, so next() will not return it as an option.
  value_ = argv_[++i_];
  return value_;
}

bool Reader::plain(std::string& err) const {
  if (!value_) return true;
  err = std::string(name_) + " takes no value";
  return false;
}

std::string Reader::unknown(const char* options) const {
  return (word_.size() > 1 && word_[0] == '-' ? "unknown option " : "unexpected argument ") + std::string(word_) +
         " (options: " + options + ")";
}

}  // namespace args
