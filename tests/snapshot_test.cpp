// What the hosts share to show a frame: the DAC's 6-bit to 8-bit rule and
// the PNG snapshot of a frame, at its own size or scaled, with the pixel
// aspect of a 4:3 picture.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/shared/screen/dac.h"
#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/snapshot.h"
#include "machine/frame.h"
#include "tests/pngread.h"
#include "tests/scratch.h"

namespace {

TEST(Dac, SixBitsToEightForAll64Values) {
  constexpr int want[64] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,
                            65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
                            130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
                            195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};
  for (int v = 0; v < 64; ++v) EXPECT_EQ(dac::table[v], want[v]) << v;
  static_assert(dac::table[42] == 170 && dac::table[63] == 255);
}

TEST(Snapshot, TheStartupModeHasNoScreenToWrite) {
  static const vga::Frame startup;  // the start-up mode: no screen of ours
  std::string err;
  const Scratch file("startup.png");
  const std::string& path = file.path;
  EXPECT_FALSE(snapshot::write(path.c_str(), startup, err));
  EXPECT_NE(err.find("start-up"), std::string::npos) << err;
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);  // nothing written
}

// A frame of the mode's size whose every pixel and palette entry differs
// from its neighbours, so that a pixel taken from the wrong place shows.
std::unique_ptr<vga::Frame> pattern(int w, int h, int ncolors) {
  auto f = std::make_unique<vga::Frame>();
  f->mode = w == 640 ? 14 : 19;
  f->w = w;
  f->h = h;
  f->ncolors = ncolors;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->px[y * w + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % ncolors);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) f->pal[i][c] = static_cast<std::uint8_t>((i * (c + 3) + c) % 64);
  return f;
}

// The pHYs chunk of a PNG: pixels a unit across and down, and the unit;
// unit -1 when there is none.
struct Phys {
  png_uint_32 x = 0, y = 0;
  int unit = -1;
};
Phys physof(const std::string& path) {
  Phys ph;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return ph;
  png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(rd);
  if (!setjmp(png_jmpbuf(rd))) {
    png_init_io(rd, file);
    png_read_info(rd, info);
    if (!png_get_pHYs(rd, info, &ph.x, &ph.y, &ph.unit)) ph = Phys{};
  }
  png_destroy_read_struct(&rd, &info, nullptr);
  std::fclose(file);
  return ph;
}

TEST(Snapshot, EveryPictureSaysThePixelAspectOfA4To3Screen) {
  struct Case {
    int mw, mh, ncolors;  // the mode's frame
    int w, h;             // the size asked for; 0 x 0 the frame's own
    unsigned x, y;        // pHYs pixels a unit, across and down
  } cases[] = {
      {320, 200, 256, 0, 0, 6, 5},        // pixels 5 wide to 6 high
      {640, 200, 16, 0, 0, 12, 5},        // 5 wide to 12 high
      {320, 200, 256, 1280, 960, 1, 1},   // square
      {640, 200, 16, 1280, 960, 1, 1},
      {320, 200, 256, 640, 400, 6, 5},    // an integer multiple keeps the mode's aspect
      {640, 200, 16, 640, 400, 6, 5},
      {320, 200, 256, 256, 256, 3, 4},    // a square picture of a 4:3 screen
      {320, 200, 256, 8192, 1, 6144, 1},
      {320, 200, 256, 8191, 1, 24573, 4}, // nothing in common
      {320, 200, 256, 1, 1, 3, 4},
  };
  const ScratchDir folder("snapshot-aspect");
  const std::string& d = folder.path;
  for (const auto& c : cases) {
    const auto f = pattern(c.mw, c.mh, c.ncolors);
    const std::string path = d + "a.png";
    std::string err;
    ASSERT_TRUE(snapshot::write(path.c_str(), *f, err, files::Mode::replace, c.w, c.h)) << err;
    const Phys ph = physof(path);
    EXPECT_EQ(ph.x, c.x) << c.mw << " " << c.w << "x" << c.h;
    EXPECT_EQ(ph.y, c.y) << c.mw << " " << c.w << "x" << c.h;
    EXPECT_EQ(ph.unit, PNG_RESOLUTION_UNKNOWN);
  }
  // The window's screenshots (Mode::create) and the RGB pictures as shown
  // say it too.
  const auto f = pattern(640, 200, 16);
  std::string err;
  ASSERT_TRUE(snapshot::write((d + "new.png").c_str(), *f, err, files::Mode::create)) << err;
  EXPECT_EQ(physof(d + "new.png").x, 12u);
  EXPECT_EQ(physof(d + "new.png").y, 5u);
  const std::vector<std::uint32_t> rgb(320 * 200, 0x00336699u);
  ASSERT_TRUE(snapshot::writergb((d + "rgb.png").c_str(), 320, 200, rgb.data(), err)) << err;
  EXPECT_EQ(physof(d + "rgb.png").x, 6u);
  EXPECT_EQ(physof(d + "rgb.png").y, 5u);
}

TEST(Snapshot, ScaledByNearestNeighbourWithTheSamePalette) {
  struct Case {
    int mw, mh, ncolors, w, h;
  } cases[] = {
      {320, 200, 256, 0, 0},     {320, 200, 256, 320, 200}, {320, 200, 256, 1280, 960}, {640, 200, 16, 1280, 960},
      {320, 200, 256, 640, 400}, {320, 200, 256, 256, 256}, {640, 200, 16, 100, 700},   {320, 200, 256, 1, 1},
      {320, 200, 256, 1, 8192},  {640, 200, 16, 8192, 3},   {320, 200, 256, 321, 199},
  };
  const ScratchDir folder("snapshot-scaled");
  const std::string& d = folder.path;
  for (const auto& c : cases) {
    const auto f = pattern(c.mw, c.mh, c.ncolors);
    const std::string path = d + "s.png";
    std::string err;
    ASSERT_TRUE(snapshot::write(path.c_str(), *f, err, files::Mode::replace, c.w, c.h)) << err;
    const Png p = readpng(path);
    ASSERT_TRUE(p.ok) << c.w << "x" << c.h;
    const unsigned w = c.w ? c.w : c.mw, h = c.h ? c.h : c.mh;
    ASSERT_EQ(p.w, w);
    ASSERT_EQ(p.h, h);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(p.plte.size(), static_cast<std::size_t>(c.ncolors));
    for (int i = 0; i < c.ncolors; ++i) {
      EXPECT_EQ(p.plte[i].red, dac::table[f->pal[i][0]]);
      EXPECT_EQ(p.plte[i].green, dac::table[f->pal[i][1]]);
      EXPECT_EQ(p.plte[i].blue, dac::table[f->pal[i][2]]);
    }
    // Output pixel (x, y) is the frame's (x * mw / w, y * mh / h).
    int wrong = 0;
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) wrong += p.at(x, y) != f->px[(y * c.mh / h) * c.mw + x * c.mw / w];
    EXPECT_EQ(wrong, 0) << c.mw << "x" << c.mh << " to " << w << "x" << h;
    // The first pixel is the frame's first; made no smaller, the last is its last.
    EXPECT_EQ(p.at(0, 0), f->px[0]);
    if (w >= static_cast<unsigned>(c.mw) && h >= static_cast<unsigned>(c.mh)) {
      EXPECT_EQ(p.at(w - 1, h - 1), f->px[c.mw * c.mh - 1]) << w << "x" << h;
    }
  }
}

TEST(Snapshot, AnIntegerMultipleRepeatsEveryPixelExactly) {
  const auto f = pattern(320, 200, 256);
  const ScratchDir folder("snapshot-multiple");
  const std::string& d = folder.path;
  for (int k : {2, 3, 4}) {
    std::string err;
    ASSERT_TRUE(snapshot::write((d + "m.png").c_str(), *f, err, files::Mode::replace, 320 * k, 200 * k)) << err;
    const Png p = readpng(d + "m.png");
    ASSERT_TRUE(p.ok);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        for (int j = 0; j < k * k; ++j) wrong += p.at(x * k + j % k, y * k + j / k) != f->px[y * 320 + x];
    EXPECT_EQ(wrong, 0) << k;
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Snapshot, ASizeOutOfBoundsOrAFailedScaledWriteLeavesNothing) {
  const auto f = pattern(320, 200, 256);
  const ScratchDir folder("snapshot-bounds");
  const std::string& d = folder.path;
  struct Case {
    int w, h;
  } bad[] = {{0, 200}, {320, 0}, {-1, -1}, {8193, 1}, {1, 8193}, {-320, 200}};
  for (const auto& c : bad) {
    std::string err;
    EXPECT_FALSE(snapshot::write((d + "b.png").c_str(), *f, err, files::Mode::replace, c.w, c.h));
    EXPECT_NE(err.find("8192"), std::string::npos) << err;
  }
  // Where nothing can be written, and over a file a new screenshot must not
  // replace: the system's reason, and nothing new beside it.
  std::string err;
  EXPECT_FALSE(snapshot::write((d + "no/such/b.png").c_str(), *f, err, files::Mode::replace, 1280, 960));
  EXPECT_EQ(err, "No such file or directory");
  std::ofstream(d + "taken.png") << "keep me";
  EXPECT_FALSE(snapshot::write((d + "taken.png").c_str(), *f, err, files::Mode::create, 1280, 960));
  EXPECT_EQ(err, "File exists");
  EXPECT_EQ(slurp(d + "taken.png"), "keep me");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(d)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

// The names in a folder, sorted.
std::vector<std::string> names(const std::string& d) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(d)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// What the link below fails with, as a file system that refuses hard links
// would have it fail.
int refusal = 0;
int refuse(const char*, const char*) {
  errno = refusal;
  return -1;
}

// Puts the link that fails in place for as long as it lives.
struct Refused {
  explicit Refused(int e) {
    refusal = e;
    files::linkwith(refuse);
  }
  ~Refused() { files::linkwith(nullptr); }
};

// Where the file system refuses hard links, a new file is still put at its
// name, and still only where nothing is: created exclusively, the closed
// file copied in. Any other failure of the link is said as it is.
TEST(Newfile, WhereLinksAreRefusedItIsCreatedExclusivelyInstead) {
  const auto f = pattern(320, 200, 256);
  const ScratchDir folder("newfile-nolinks");
  const std::string& d = folder.path;
  std::string err;
  ASSERT_TRUE(snapshot::write((d + "plain.png").c_str(), *f, err, files::Mode::create)) << err;
  const std::string want = slurp(d + "plain.png");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* what;
    int errnum;
    const char* there;  // what is at the name first: nothing, "file", "link" (to a file), "dangling"
    bool placed;
    const char* said;
  } cases[] = {
      {"EPERM (FUSE)", EPERM, nullptr, true, ""},
      {"EOPNOTSUPP", EOPNOTSUPP, nullptr, true, ""},
      {"ENOSYS", ENOSYS, nullptr, true, ""},
      {"EPERM, a file there", EPERM, "file", false, "File exists"},
      {"EPERM, a link there", EPERM, "link", false, "File exists"},
      {"EPERM, a dangling link there", EPERM, "dangling", false, "File exists"},
      {"EACCES: not a refusal of links", EACCES, nullptr, false, "Permission denied"},
      {"EMLINK: not a refusal of links", EMLINK, nullptr, false, "Too many links"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(d + "a.png");
    std::filesystem::remove(d + "target");
    if (c.there && std::string(c.there) == "file") std::ofstream(d + "a.png") << "keep me";
    if (c.there && std::string(c.there) == "link") {
      std::ofstream(d + "target") << "keep me";
      std::filesystem::create_symlink("target", d + "a.png");
    }
    if (c.there && std::string(c.there) == "dangling") std::filesystem::create_symlink("target", d + "a.png");
    const Refused refused(c.errnum);
    err.clear();
    const bool ok = snapshot::write((d + "a.png").c_str(), *f, err, files::Mode::create);
    EXPECT_EQ(ok, c.placed) << c.what << ": " << err;
    if (c.placed) {
      EXPECT_TRUE(slurp(d + "a.png") == want) << c.what;
      struct stat st {};
      ASSERT_EQ(::lstat((d + "a.png").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << c.what;
      EXPECT_EQ(names(d), (std::vector<std::string>{"a.png", "plain.png"})) << c.what;
    } else {
      EXPECT_EQ(err, c.said) << c.what;
      std::vector<std::string> left{"plain.png"};
      if (c.there) left.push_back("a.png");
      if (c.there && std::string(c.there) == "link") left.push_back("target");
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names(d), left) << c.what;
      if (c.there && std::string(c.there) == "file") {
        EXPECT_EQ(slurp(d + "a.png"), "keep me");
      } else if (c.there && std::string(c.there) == "link") {
        EXPECT_EQ(slurp(d + "target"), "keep me");
      } else if (c.there) {
        EXPECT_TRUE(std::filesystem::is_symlink(d + "a.png"));
      }
    }
  }
}

// A new file under the first free name, as screenshots and recordings are
// put: stem.png, stem-2.png, ... only a name taken moves on (told by the
// errno, EEXIST, whatever the words), any other failure ends the search with
// its reason, and the file written once goes under the name found.
TEST(Newfile, TheFirstFreeNameAndOnlyATakenNameMovesOn) {
  const auto f = pattern(320, 200, 256);
  const ScratchDir folder("newfile-firstfree");
  const std::string& d = folder.path;
  std::string err;
  ASSERT_TRUE(snapshot::write((d + "want.png").c_str(), *f, err)) << err;
  const std::string want = slurp(d + "want.png");
  std::filesystem::remove(d + "want.png");
  struct Case {
    const char* what;
    int taken;      // shot.png, shot-2.png ... there first, as files (a dangling link as the second)
    int refusal;    // the link fails so (0: it works)
    const char* name;  // the name taken, "" for none
    int tries;      // the names tried
    const char* said;
  } cases[] = {
      {"nothing there", 0, 0, "shot.png", 1, ""},
      {"one there", 1, 0, "shot-2.png", 2, ""},
      {"three there, a dangling link among them", 3, 0, "shot-4.png", 4, ""},
      {"all a hundred there", 100, 0, "", 100, "File exists"},
      {"links refused: created exclusively, and taken names passed over", 2, EPERM, "shot-3.png", 3, ""},
      {"a failure of another kind ends it", 2, EACCES, "", 1, "Permission denied"},
  };
  for (const auto& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(d)) std::filesystem::remove(e.path());
    for (int k = 1; k <= c.taken; ++k) {
      const std::string n = d + "shot" + (k > 1 ? "-" + std::to_string(k) : std::string()) + ".png";
      if (k == 2) std::filesystem::create_symlink("nowhere", n);
      else std::ofstream(n) << "keep me";
    }
    std::optional<Refused> refused;
    if (c.refusal) refused.emplace(c.refusal);
    files::Newfile out;
    err.clear();
    ASSERT_TRUE(out.open(d + "shot.png", err) && snapshot::write(out, *f, err)) << c.what << ": " << err;
    int tries = 0;
    const std::string name = files::firstfree("shot", ".png", [&](const std::string& n, std::string& e) {
      ++tries;
      return out.place(d + n, files::Mode::create, e) ? 0 : out.failure();
    }, err);
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(tries, c.tries) << c.what;
    if (*c.name) {
      EXPECT_TRUE(slurp(d + name) == want) << c.what;
      EXPECT_EQ(names(d).size(), static_cast<std::size_t>(c.taken + 1)) << c.what;
    } else {
      EXPECT_EQ(err, c.said) << c.what;
      out.discard();
      EXPECT_EQ(names(d).size(), static_cast<std::size_t>(c.taken)) << c.what;
    }
    if (c.taken >= 1) {
      EXPECT_EQ(slurp(d + "shot.png"), "keep me") << c.what;
    }
  }
}

// Mode::replace takes the place of a file or a link, never of a device, a
// FIFO or a socket at the name: each stays as it was, and nothing new is
// left beside it. (A device node is made only where this process may.)
TEST(Newfile, ReplaceLeavesDevicesFifosAndSocketsAsTheyAre) {
  const auto f = pattern(320, 200, 256);
  const ScratchDir folder("newfile-special");
  const std::string& d = folder.path;
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    const char* said;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "a FIFO is there: not replaced"},
      {"a socket",
       [](const std::string& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         if (s < 0 || p.size() >= sizeof a.sun_path) return false;
         std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
         const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(s);
         return ok;
       },
       "a socket is there: not replaced"},
      {"a character device (1, 3)",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       "a device is there: not replaced"},
  };
  for (const auto& c : cases) {
    const std::string path = d + "x";
    std::filesystem::remove(path);
    if (!c.make(path)) {
      std::printf("(%s: cannot be made here, not tried)\n", c.what);
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::string err;
    EXPECT_FALSE(snapshot::write(path.c_str(), *f, err, files::Mode::replace)) << c.what;
    EXPECT_EQ(err, c.said) << c.what;
    EXPECT_FALSE(files::replaceable(path, err)) << c.what;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(names(d), std::vector<std::string>{"x"}) << c.what;
  }
  // and what it does replace
  std::string err;
  for (const char* there : {"", "file", "link"}) {
    std::filesystem::remove(d + "x");
    if (std::string(there) == "file") std::ofstream(d + "x") << "old";
    if (std::string(there) == "link") std::filesystem::create_symlink("/nonexistent", d + "x");
    EXPECT_TRUE(files::replaceable(d + "x", err)) << there;
    EXPECT_TRUE(snapshot::write((d + "x").c_str(), *f, err, files::Mode::replace)) << there << ": " << err;
    EXPECT_TRUE(readpng(d + "x").ok) << there;
  }
}

// A new file not yet in place is what a signal handler removes.
TEST(Newfile, UnfinishedRemovesTheFilesNotYetInPlace) {
  const ScratchDir folder("newfile-unfinished");
  const std::string& d = folder.path;
  files::Newfile a, b, c;
  std::string err;
  ASSERT_TRUE(a.open(d + "a", err)) << err;
  ASSERT_TRUE(b.open(d + "b", err)) << err;
  ASSERT_TRUE(c.open(d + "c", err)) << err;
  std::fputs("c", c.file());
  ASSERT_TRUE(c.close(err) && c.place(d + "c", files::Mode::replace, err)) << err;
  EXPECT_EQ(names(d).size(), 3u);  // two new files and c
  files::unfinished();
  EXPECT_EQ(names(d), std::vector<std::string>{"c"});
}

}  // namespace
