// Standard streams guarded at the start, output checked, and outside text
// escaped before a message shows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hosts/shared/streams/streams.h"

namespace {

TEST(Printable, ControlCharactersAndBytesNotUtf8AreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain.gif", "plain.gif"},
      {"a b\\c \"d\" ~", "a b\\c \"d\" ~"},
      {"\x1b[2J.gif", "\\x1b[2J.gif"},
      {"bell\a", "bell\\x07"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"tab\tnl\ncr\r", "tab\\x09nl\\x0acr\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                // U+00E9
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},          // U+20AC
      {"\xf0\x9f\x8e\xa8", "\xf0\x9f\x8e\xa8"},      // U+1F3A8
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},             // U+009B, the C1 CSI
      {"\xc2\x85", "\\xc2\\x85"},                    // U+0085, NEL
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, the first past C1
      {"\x9b" "2J", "\\x9b2J"},                      // a lone C1 byte
      {"\xc3", "\\xc3"},                             // cut short
      {"\xc3(", "\\xc3("},                           // a bad continuation
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(streams::printable(c.in), c.out) << c.out;
}

// In a child with some of 0, 1 and 2 closed: after guard() each is open on
// /dev/null, the others are as they were, and the closed ones are known.
TEST(Streams, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (int closed = 0; closed < 8; ++closed) {
    const pid_t p = fork();
    if (p == 0) {
      const int keep = ::open("/dev/zero", O_RDONLY);  // for those left open: not /dev/null
      for (int fd = 0; fd < 3; ++fd) {
        if (closed & (1 << fd)) ::close(fd);
        else ::dup2(keep, fd);
      }
      ::close(keep);
      streams::guard();
      int bad = 0;
      for (int fd = 0; fd < 3; ++fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) bad |= 1;
        const bool devnull = st.st_rdev == makedev(1, 3);
        if (devnull != bool(closed & (1 << fd))) bad |= 2;
        if (streams::wasclosed(fd) != bool(closed & (1 << fd))) bad |= 4;
      }
      // the next file opened takes a number past them
      const int next = ::open("/dev/zero", O_RDONLY);
      if (next < 3) bad |= 8;
      _exit(bad);
    }
    int st = 0;
    ASSERT_EQ(waitpid(p, &st, 0), p);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "closed mask " << closed;
  }
}

TEST(Streams, AWriteThatFailsIsSaid) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::fputs("lost", full);
  std::string why;
  EXPECT_FALSE(streams::flushed(full, why));
  EXPECT_EQ(why, "No space left on device");
  std::fclose(full);
  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  std::fputs("kept", null);
  EXPECT_TRUE(streams::flushed(null, why));
  std::fclose(null);
}

}  // namespace
