// A run of the page as a replay script, pure: the clock it read, the key
// tests that found no key between the keys typed, and the keys. Run by
// lumivex-replay, with a snap at its end, it gives the screen the page
// shows at that moment, byte for byte.
#pragma once
#include <cstdint>
#include <string>

namespace web {

class Transcript {
 public:
  // A new run whose clock read time.
  void start(std::int32_t time);
  // Keys pressed when the run had made used key tests that found no key
  // (counted from its start); the ones that follow in the same press go on
  // the same line.
  void key(std::int64_t used, std::uint16_t key);
  // The script up to a moment when used tests had been made.
  std::string upto(std::int64_t used) const;

 private:
  void idle(std::string& out, std::int64_t used) const;
  std::string text_;
  std::int64_t noted_ = 0;  // tests accounted for by the script so far
  bool inkeys_ = false;     // the last line is a keys line still open
};

}  // namespace web
