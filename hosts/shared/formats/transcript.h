// A run of a live host (the page, the window) as a replay script, pure: the
// clock it read, the key tests that found no key between the keys typed, and
// the keys. Run by lumivex-replay, with a snap at its end, it gives the
// screen the host showed at that moment, byte for byte.
#pragma once
#include <cstdint>
#include <string>

namespace transcript {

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

  // A moment to come back to: the script as it is now, for a frame the host
  // keeps and shows later (the window's thread draws and snaps what the
  // program's thread handed over a moment before).
  struct Mark {
    std::size_t size = 0;
    std::int64_t noted = 0;
    bool inkeys = false;
  };
  Mark mark() const { return {text_.size(), noted_, inkeys_}; }
  // The script up to that moment, when used tests had been made.
  std::string upto(const Mark& m, std::int64_t used) const;

 private:
  static void idle(std::string& out, std::int64_t noted, std::int64_t used);
  std::string text_;
  std::int64_t noted_ = 0;  // tests accounted for by the script so far
  bool inkeys_ = false;     // the last line is a keys line still open
};

}  // namespace transcript
