// Reading GIF files: the whole file read once into a private copy, checked
// by a pass that decodes nothing (giflib's compressed blocks are skipped),
// then played frame by frame from the copy, a row at a time.
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "hosts/shared/formats/giferror.h"
#include "hosts/shared/formats/gifread.h"

namespace gif {

// The bytes of the file: the first in memory, the rest, when there are many,
// in a temporary file that has no name. Read from its source as the first
// pass asks for them, so that reading stops where the GIF ends or is found
// wrong, not at the end of whatever was given (/dev/zero, a long pipe).
class Spool {
 public:
  static constexpr std::size_t inmemory = 8u << 20;
  std::vector<std::uint8_t> mem;
  int fd = -1;
  std::uint64_t size = 0;
  int src = -1;             // where more comes from, while there is more
  std::uint64_t most = 0;   // the most read from it
  std::string trouble;      // why reading it stopped short, if it did

  ~Spool() {
    if (fd >= 0) ::close(fd);
  }

  bool append(const std::uint8_t* p, std::size_t n, std::string& err) {
    if (size + n <= inmemory) {
      // past the first MiB, room for all that is kept in memory at once:
      // growing by doubling would hold 4 and 8 MiB together for a moment
      if (size + n > (1u << 20) && mem.capacity() < inmemory) mem.reserve(inmemory);
      mem.insert(mem.end(), p, p + n);
      size += n;
      return true;
    }
    if (fd < 0 && !spill(err)) return false;
    while (n > 0) {
      const ssize_t k = ::pwrite(fd, p, n, static_cast<off_t>(size - mem.size()));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        err = std::string("cannot keep a copy of it: ") + std::strerror(k < 0 ? errno : ENOSPC);
        return false;
      }
      p += k, n -= static_cast<std::size_t>(k), size += static_cast<std::uint64_t>(k);
    }
    return true;
  }

  bool spill(std::string& err) {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without unnamed files: a named one, removed at once
      std::string name = std::string(dir) + "/lumivex-gif-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) err = std::string("cannot keep a copy of it in ") + dir + ": " + std::strerror(errno);
    return fd >= 0;
  }

  // Up to n more bytes from the source, no more than asked, so that what
  // follows the GIF stays unread; false when there are none.
  bool pull(std::uint64_t n) {
    std::uint8_t buf[64u << 10];
    for (;;) {
      const ssize_t k = ::read(src, buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof buf)));
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) trouble = std::strerror(errno);
      if (k > 0 && size + static_cast<std::uint64_t>(k) > most)
        trouble = "longer than " + std::to_string(most) + " bytes, the most read";
      if (k > 0 && trouble.empty() && append(buf, static_cast<std::size_t>(k), trouble)) return true;
      src = -1;
      return false;
    }
  }

  // Up to n bytes from offset at.
  std::size_t read(std::uint64_t at, std::uint8_t* to, std::size_t n) {
    while (src >= 0 && at + n > size)
      if (!pull(at + n - size)) break;
    if (at >= size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
    std::size_t done = 0;
    if (at < mem.size()) {
      done = std::min<std::size_t>(n, mem.size() - static_cast<std::size_t>(at));
      std::memcpy(to, mem.data() + at, done);
    }
    while (done < n) {
      const ssize_t k = ::pread(fd, to + done, n - done, static_cast<off_t>(at + done - mem.size()));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    return done;
  }
};

namespace {

// Where giflib reads from: the spool, from the start.
struct Cursor {
  Spool* spool;
  std::uint64_t at = 0;
};

int input(GifFileType* g, GifByteType* to, int n) {
  auto* c = static_cast<Cursor*>(g->UserData);
  const std::size_t k = c->spool->read(c->at, to, n > 0 ? static_cast<std::size_t>(n) : 0);
  c->at += k;
  return static_cast<int>(k);
}

// A decoder over the spool, closed when it goes.
class Decoder {
 public:
  explicit Decoder(Spool& spool) : cur_{&spool} { g_ = DGifOpen(&cur_, input, &error_); }
  ~Decoder() {
    int e = 0;
    if (g_) DGifCloseFile(g_, &e);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  GifFileType* operator->() const { return g_; }
  GifFileType* get() const { return g_; }
  int error() const { return g_ ? g_->Error : error_; }
  // giflib keeps a record of every image described (its descriptor and
  // colour table), which for a long file is without bound; each is dropped
  // once read.
  void forget() {
    GifFreeSavedImages(g_);
    g_->ImageCount = 0;
  }

 private:
  Cursor cur_;
  int error_ = 0;
  GifFileType* g_ = nullptr;
};

// The compressed data of the image just described, passed over.
bool skipimage(GifFileType* g) {
  int size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(g, &size, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(g, &block) == GIF_ERROR) return false;
  return true;
}

// An extension: a graphic control block is taken into gcb (one of another
// length is ignored, as viewers ignore it), a NETSCAPE2.0 block sets loops.
bool extension(GifFileType* g, GraphicsControlBlock& gcb, bool& control, bool& loops) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return false;
  if (ext && code == GRAPHICS_EXT_FUNC_CODE && ext[0] == 4) {
    DGifExtensionToGCB(4, ext + 1, &gcb);
    control = true;
  }
  if (ext && code == APPLICATION_EXT_FUNC_CODE && ext[0] == 11 && std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0)
    loops = true;
  while (ext)
    if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return false;
  return true;
}

GraphicsControlBlock nocontrol() {
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  return gcb;
}

// A frame's delay as browsers show it.
int shown(int delay) { return delay < 2 ? 10 : delay; }

}  // namespace

Reader::Reader() = default;
Reader::~Reader() = default;

bool Reader::open(const std::string& path, std::string& err, const Limits& limits) {
  spool_ = std::make_unique<Spool>();
  info_ = Info{};
  const bool own = path != "-";  // standard input is left open
  int fd = 0;
  if (own) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err = std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    err = std::strerror(EISDIR);
    if (own) ::close(fd);
    return false;
  }
  // The first pass reads it, as far as the GIF goes; nothing after its end.
  spool_->src = fd;
  spool_->most = limits.bytes;
  bool ok = scan(limits, err);
  if (!ok && !spool_->trouble.empty()) err = spool_->trouble;
  spool_->src = -1;
  if (own) ::close(fd);
  return ok;
}

bool Reader::open(const void* data, std::size_t n, std::string& err, const Limits& limits) {
  spool_ = std::make_unique<Spool>();
  info_ = Info{};
  if (n > limits.bytes) {
    err = "longer than " + std::to_string(limits.bytes) + " bytes, the most read";
    return false;
  }
  if (!spool_->append(static_cast<const std::uint8_t*>(data), n, err)) return false;
  return scan(limits, err);
}

bool Reader::scan(const Limits& limits, std::string& err) {
  Decoder g(*spool_);
  if (!g.get()) {
    err = why(g.error());
    return false;
  }
  auto failed = [&] {
    err = why(g.error());
    return false;
  };
  Info in;
  in.screenw = g->SWidth;
  in.screenh = g->SHeight;
  in.w = in.screenw, in.h = in.screenh;
  in.aspect = g->AspectByte;
  GraphicsControlBlock gcb = nocontrol();
  bool control = false;
  int step = 0;  // the gcd of the delays shown
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g.get(), &type) == GIF_ERROR) return failed();
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!extension(g.get(), gcb, control, in.loops)) return failed();
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) {
      err = why(D_GIF_ERR_WRONG_RECORD);
      return false;
    }
    if (DGifGetImageDesc(g.get()) == GIF_ERROR || !skipimage(g.get())) return failed();
    const GifImageDesc& d = g->Image;
    in.w = std::max(in.w, d.Left + d.Width);
    in.h = std::max(in.h, d.Top + d.Height);
    g.forget();
    const int delay = shown(control ? gcb.DelayTime : 0);
    step = std::gcd(step, delay);
    in.centiseconds += delay;
    ++in.frames;
    if (in.centiseconds > limits.centiseconds) {
      err = "plays for longer than " + std::to_string(limits.centiseconds / 100) + " seconds, the most measured";
      return false;
    }
    gcb = nocontrol();
    control = false;
  }
  if (static_cast<long long>(in.w) * in.h > limits.pixels) {
    err = "its picture of " + std::to_string(in.w) + " x " + std::to_string(in.h) + " pixels is larger than " +
          std::to_string(limits.pixels) + " pixels, the most measured";
    if (in.w != in.screenw || in.h != in.screenh)
      err += " (its screen is " + std::to_string(in.screenw) + " x " + std::to_string(in.screenh) +
             ", its frames reach further)";
    return false;
  }
  in.fps = 100 / std::gcd(100, step == 0 ? 1 : step);
  info_ = in;
  return true;
}

bool Reader::play(const Each& each, std::string& err) const {
  if (!spool_) {
    err = "no file";
    return false;
  }
  Decoder g(*spool_);
  if (!g.get()) {
    err = why(g.error());
    return false;
  }
  auto failed = [&] {
    err = why(g.error());
    return false;
  };
  const int w = info_.w, h = info_.h;
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0), saved;
  std::vector<GifPixelType> row;
  GraphicsControlBlock gcb = nocontrol();
  bool control = false, loops = false;
  long frames = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g.get(), &type) == GIF_ERROR) return failed();
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!extension(g.get(), gcb, control, loops)) return failed();
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) {
      err = why(D_GIF_ERR_WRONG_RECORD);
      return false;
    }
    if (DGifGetImageDesc(g.get()) == GIF_ERROR) return failed();
    const GifImageDesc d = g->Image;
    // The same bytes were checked whole, so this holds; it is asked again
    // so that nothing is drawn outside the canvas whatever happens.
    if (++frames > info_.frames || d.Left + d.Width > w || d.Top + d.Height > h) {
      err = "the file is not what was read";
      return false;
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    const int colours = map ? map->ColorCount : 0;
    // A frame disposed of to the picture before it gives back what its
    // rectangle covered: that is all that is kept.
    // (A frame of no pixels keeps nothing: its rows are not indexed.)
    auto rows = [&](auto&& copy) {
      if (d.Width <= 0 || d.Height <= 0) return;
      for (int y = 0; y < d.Height; ++y)
        copy(canvas.data() + static_cast<std::size_t>(d.Top + y) * w + d.Left,
             saved.data() + static_cast<std::size_t>(y) * d.Width);
    };
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      saved.resize(static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height));
      rows([&](const std::uint32_t* from, std::uint32_t* to) { std::copy_n(from, d.Width, to); });
    }
    if (d.Width > 0 && d.Height > 0) {
      row.resize(static_cast<std::size_t>(d.Width));
      // Interlaced rows come as every 8th from 0, every 8th from 4, every
      // 4th from 2, every 2nd from 1.
      static constexpr int first[] = {0, 4, 2, 1}, every[] = {8, 8, 4, 2};
      const int passes = d.Interlace ? 4 : 1;
      for (int p = 0; p < passes; ++p)
        for (int y = d.Interlace ? first[p] : 0; y < d.Height; y += d.Interlace ? every[p] : 1) {
          if (DGifGetLine(g.get(), row.data(), d.Width) == GIF_ERROR) return failed();
          std::uint32_t* to = &canvas[static_cast<std::size_t>(d.Top + y) * w + d.Left];
          for (int x = 0; x < d.Width; ++x) {
            const int v = row[x];
            if (v == gcb.TransparentColor) continue;
            // An index beyond the table (or with no table at all) is black,
            // as some browsers show it: the meter takes the reading that
            // can flash.
            if (v >= colours) {
              to[x] = 0;
              continue;
            }
            const GifColorType& c = map->Colors[v];
            to[x] = std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
          }
        }
    } else if (!skipimage(g.get())) {
      return failed();
    }
    g.forget();
    FrameInfo f;
    f.x = d.Left, f.y = d.Top, f.w = d.Width, f.h = d.Height;
    f.control = control;
    f.delay = control ? gcb.DelayTime : 0;
    f.transparent = gcb.TransparentColor;
    f.disposal = gcb.DisposalMode;
    f.colours = colours;
    if (!each(canvas.data(), w, h, f)) return true;
    if (gcb.DisposalMode == DISPOSE_BACKGROUND && d.Width > 0)  // (an empty frame may stand past every pixel)
      for (int y = d.Top; y < d.Top + d.Height; ++y)
        std::fill_n(&canvas[static_cast<std::size_t>(y) * w + d.Left], d.Width, 0u);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) rows([&](std::uint32_t* to, const std::uint32_t* from) { std::copy_n(from, d.Width, to); });
    gcb = nocontrol();
    control = false;
  }
  return true;
}

bool meter(const Reader& r, flash::Result& out, std::string& err) {
  const Info& in = r.info();
  out = flash::Result{};
  if (in.frames == 0 || in.w == 0 || in.h == 0) return true;  // nothing is ever shown
  const int fps = in.fps;
  flash::Meter meter(in.w, in.h, fps);
  long fed = 0, upto = -1;  // the second play stops after a second
  // What a frame can change of the picture before it: its own rectangle,
  // and the one the frame before was disposed of (to the background, or to
  // the picture before it); a play starts on a black canvas.
  bool first = true;
  flash::Meter::Rect disposed;
  auto each = [&](const std::uint32_t* rgb, int, int, const FrameInfo& f) {
    // delay d centiseconds is d * fps / 100 frames of the meter
    long n = std::max(1L, static_cast<long>(shown(f.delay)) * fps / 100);
    if (upto >= 0) n = std::min(n, upto - fed);
    const flash::Meter::Rect own{f.x, f.y, f.w, f.h};
    flash::Meter::Rect changed{0, 0, in.w, in.h};
    if (!first && (own.w == 0 || own.h == 0)) changed = disposed;
    else if (!first && (disposed.w == 0 || disposed.h == 0)) changed = own;
    else if (!first) {
      const int x0 = std::min(own.x, disposed.x), y0 = std::min(own.y, disposed.y);
      changed = {x0, y0, std::max(own.x + own.w, disposed.x + disposed.w) - x0, std::max(own.y + own.h, disposed.y + disposed.h) - y0};
    }
    first = false;
    disposed = f.disposal == DISPOSE_BACKGROUND || f.disposal == DISPOSE_PREVIOUS ? own : flash::Meter::Rect{};
    meter.add(rgb, changed);
    meter.repeat(n - 1);
    fed += n;
    return upto < 0 || fed < upto;
  };
  // It loops: one play, then a second more of the plays after it, so that
  // every second of the loop is measured, the step from the last frame back
  // to the first among them, however short a play is.
  if (!r.play(each, err)) return false;
  upto = fed + fps;
  while (fed < upto) {
    first = true;
    if (!r.play(each, err)) return false;
  }
  out = meter.result();
  return true;
}

bool meter(const std::string& path, flash::Result& out, std::string& err, int* fps) {
  Reader r;
  if (!r.open(path, err) || !meter(r, out, err)) return false;
  if (fps) *fps = r.info().fps;
  return true;
}

}  // namespace gif
