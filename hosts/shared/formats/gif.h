// Recordings as animated GIF files (giflib): every frame with a colour table
// of its own, as the adapter has a palette of its own for every frame, so a
// recording of the model's frames is exact. A frame is written as the
// rectangle that changed since the one before, unchanged pixels transparent;
// a frame that changes everywhere (a palette step recolouring the screen) is
// that rectangle whole. The file loops for ever and notes in its header the
// pixel aspect that shows it 4:3, as the screen was.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/giferror.h"
#include "machine/frame.h"

namespace gif {

// The shortest delay written, in centiseconds: browsers show anything
// shorter as 10, so 2 (50 frames a second) is the fastest a GIF really plays.
constexpr int mindelay = 2;
constexpr int maxdelay = 65535;

// The aspect byte of a w x h picture shown 4:3: (byte + 15) / 64 is a
// pixel's width over its height, 4h : 3w (38 for 320 x 200, 12 for
// 640 x 200, 49 for square pixels).
std::uint8_t aspect(int w, int h);

class Writer {
 public:
  Writer();
  ~Writer();  // a file not finished is removed

  // Starts a recording of w x h pixels (each 1 to files::maxside) in a
  // new file beside path (newfile.h), or straight into an open file.
  bool open(const std::string& path, int w, int h, std::string& err);
  bool open(std::FILE* f, int w, int h, std::string& err);
  // For frames the flash guard made: the recording keeps to the guard's
  // limit on its own time line (flash::Limit), whatever pixels it shows late
  // for want of colours, and close ends it with its last frame held until a
  // second has passed since its last transition, so that its loop cannot
  // flash either. Set before open; a recording of the model's own frames is
  // left exact.
  void limit(bool on) { limit_ = on; }

  // Adds a frame of sw x sh pixels 0x??RRGGBB, scaled to the recording's size
  // by nearest neighbour (pixel (x, y) from (x * sw / w, y * sh / h)), shown
  // for delay centiseconds (at least mindelay). A delay longer than one
  // frame holds (maxdelay, 655.35 s) is split evenly over as few frames of
  // the same picture as hold it, so the file shows it as long.
  bool add(const std::uint32_t* rgb, int sw, int sh, int delay, std::string& err);
  // The same for a frame of the adapter, through the DAC.
  bool add(const vga::Frame& f, int delay, std::string& err);

  // Writes the end of the file and closes it (a file given to open stays
  // open); then, for a file opened by path, puts it at a path (Mode::create
  // may be tried again with another name).
  bool close(std::string& err);
  bool place(const std::string& path, files::Mode mode, std::string& err);
  // Abandons the recording: nothing of it stays.
  void discard();
  // The errno of the last failure to put the file in place (EEXIST: the
  // name is taken); see Newfile::failure.
  int failure() const { return out_.failure(); }

  // The new file's own name while it is being written (see Newfile::temp).
  const char* temp() const { return out_.temp(); }
  int width() const { return w_; }
  int height() const { return h_; }
  long frames() const { return frames_; }
  // Changed pixels left as they were because their frame needed more than
  // the 255 colours a table holds beside the transparent one (a frame of the
  // flash guard's output can): each keeps the colour it showed, and takes
  // its new one in a later frame that has room (in the first frame, which
  // has no colour to keep, the nearest of the 255 for now).
  long deferred() const { return deferred_; }
  // Changes the limit held back to a later frame.
  long held() const { return held_; }

 private:
  struct Impl;
  struct Patch;
  bool start(std::FILE* f, int w, int h, std::string& err);
  // The phases of add, in order (gif.cpp).
  void scale(const std::uint32_t* rgb, int sw, int sh);
  Patch changes();
  bool tally(Patch& p);
  void table(Patch& p, bool unchanged);
  void most(Patch& p);
  bool encode(const Patch& p, int delay, std::string& err);
  bool regionslimit(Impl& m, int x0, int y0, int x1, int y1);
  bool fail(std::string& err);
  std::unique_ptr<Impl> impl_;
  files::Newfile out_;
  int w_ = 0, h_ = 0;
  long frames_ = 0, deferred_ = 0, held_ = 0;
  bool limit_ = false;
};

}  // namespace gif
