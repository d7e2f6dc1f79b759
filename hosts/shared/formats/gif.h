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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/shared/flash/flash.h"
#include "hosts/shared/files/newfile.h"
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

// giflib's error code in words (giflib's own GifErrorString has none for
// some codes it returns, 0 among them).
std::string why(int code);

// ---- Reading ------------------------------------------------------------

// What a GIF may ask of the reader. Beyond these it is refused with the
// reason, so that memory and time stay bounded whatever the file says.
struct Limits {
  std::uint64_t bytes = std::uint64_t{1} << 30;  // the file: 1 GiB
  // The picture (the canvas below): 2^21 pixels, 1920 x 1080 or 1448 x 1448.
  // The meter's memory grows with it and with the rate (its regions' means
  // most): measured at 100 frames a second, 160 MB at 640 x 480 and 1.1 GB
  // at this limit.
  long long pixels = 1 << 21;
  // One play, each frame for its delay as shown (under 2 taken as 10): an hour.
  long long centiseconds = 360000;
};

// A GIF as the reader found it.
struct Info {
  int screenw = 0, screenh = 0;  // the logical screen its header declares
  // The canvas frames are drawn on: the logical screen enlarged to cover
  // every frame. Browsers enlarge it to cover the first frame and clip the
  // later ones to it; a meter must not miss what any viewer may show, so
  // here nothing is clipped (a file of frames larger than its screen is
  // measured at the size that holds them all).
  int w = 0, h = 0;
  int aspect = 0;              // the header's aspect byte
  bool loops = false;          // a NETSCAPE2.0 loop extension
  long frames = 0;
  long long centiseconds = 0;  // one play, as shown
  int fps = 100;               // the finest rate its delays need, 1 to 100 frames a second
};

class Spool;  // the bytes of a file read (gifread.cpp)

// One frame as the file writes it.
struct FrameInfo {
  int x = 0, y = 0, w = 0, h = 0;  // its rectangle
  bool control = false;             // a graphic control extension stood before it
  int delay = 0;                    // centiseconds as written
  int transparent = -1;             // its transparent index, -1 for none
  int disposal = 0;                 // what becomes of it after its delay (giflib's DISPOSE_*)
  int colours = 0;                  // entries of the colour table it is drawn with, 0 for none
};

// Frame by frame, the canvas after each (w x h pixels 0x00RRGGBB, each frame
// drawn over the ones before, its transparent pixels showing what was
// there, the one before disposed of as it asked). False stops the play.
using Each = std::function<bool(const std::uint32_t* rgb, int w, int h, const FrameInfo& f)>;

// A GIF read once: a file (a FIFO or a pipe too; "-" is standard input)
// is read as far as the GIF goes (its trailer; nothing after it) into a
// private copy, in memory up to 8 MiB and beyond that in an unlinked
// temporary file, and its blocks are checked (sizes, delays, every frame's
// rectangle) as it is read, before any frame is decoded. Plays
// decode from that copy, so a file that changes while it is read cannot
// change what is played; an image found damaged as it is decoded ends the
// play with the reason. Memory is the canvas, a second canvas for frames
// disposed of to the previous picture, and one row.
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // False with the reason when it cannot be read or is beyond the limits.
  bool open(const std::string& path, std::string& err, const Limits& limits = {});
  bool open(const void* data, std::size_t n, std::string& err, const Limits& limits = {});
  const Info& info() const { return info_; }
  // Plays it once from the start, the canvas black at first, until each
  // says stop.
  bool play(const Each& each, std::string& err) const;

 private:
  bool scan(const Limits& limits, std::string& err);
  std::unique_ptr<Spool> spool_;
  Info info_;
};

// The flash meter over a GIF as it plays, looping: every frame for its
// delay (under 2 taken as 10, as browsers do), at the finest rate its
// delays need, one play and then a second more of it looping.
bool meter(const Reader& r, flash::Result& out, std::string& err);
bool meter(const std::string& path, flash::Result& out, std::string& err, int* fps = nullptr);

}  // namespace gif
