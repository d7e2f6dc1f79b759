// Reading GIF files: one read of a file into a private copy, checked before
// anything is decoded, then played frame by frame; and the flash meter over
// a GIF as it plays.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hosts/shared/flash/flash.h"

namespace gif {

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
