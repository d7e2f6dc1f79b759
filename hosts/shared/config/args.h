// A command line read a word at a time, as lumivex and lumivex-term read
// theirs: an option's value after its '=' (--speed=max) or as the next word
// (--speed max), and the messages for a value missing, refused or not taken
// and for a word that is no option, in one wording.
#pragma once
#include <string>
#include <string_view>

namespace args {

class Reader {
 public:
  Reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Moves to the next word; false past the last.
  bool next();
  // The word as given; its name: up to its '=' for a word that starts
  // with --, else the whole word.
  std::string_view word() const { return word_; }
  std::string_view name() const { return name_; }

  // The option's value, taken by set(value) (true when it takes it): after
  // its '=', else the next word. False with one line in err: "NAME needs a
  // value: WHAT" at the end of the line, "NAME takes WHAT, not 'VALUE'"
  // when set refuses it.
  template <class Set>
  bool take(const char* what, Set&& set, std::string& err) {
    const char* v = value(what, err);
    if (!v) return false;
    if (set(v)) return true;
    err = std::string(name_) + " takes " + what + ", not '" + v + "'";
    return false;
  }
  // The value as take finds it, unchecked; null with err as take says.
  const char* value(const char* what, std::string& err);
  // For an option that takes no value: false with "NAME takes no value" in
  // err when one came after an '='.
  bool plain(std::string& err) const;
  // The line for a word that is no option here: "unknown option WORD" for
  // one that starts with '-', else "unexpected argument WORD", then the
  // options there are in brackets.
  std::string unknown(const char* options) const;

 private:
  int argc_;
  const char* const* argv_;
  int i_ = 0;
  std::string_view word_, name_;
  const char* value_ = nullptr;  // after the '=', if any
};

}  // namespace args
