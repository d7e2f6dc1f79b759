// The entry function and the menu loop.
#include "program/shared/drift.h"
#include "program/shared/state.h"
#include "program/displays/displays.h"
#include "program/driver/lumivex.h"
#include "machine/gfx.h"
#include "machine/rt.h"

void setuph() { gfx::_setvideomode(14); }  // the menu mode, 640 x 200, 16 colours
void setupm() { gfx::_setvideomode(19); }  // the display mode, 320 x 200, 256 colours

void cleanup() {
  gfx::_clearscreen(0);
  gfx::_setvideomode(-1);  // back to the mode that was active at start-up
}

int lumivex_run() {
  state s{};  // ich starts zeroed, so a first line that cannot be read gives 0
  s.cz = 0;
  rt::time(&s.tnow);
  rt::srand(static_cast<std::uint16_t>(s.tnow % 50000));
  s.r = static_cast<std::int16_t>(rt::rand() % 64);
  s.g = static_cast<std::int16_t>(rt::rand() % 64);
  s.b = static_cast<std::int16_t>(rt::rand() % 64);
  s.c = pack(s.b, s.g, s.r);
  s.ichoice = -100;
  while (s.ichoice != 0) {
    setuph();
    while (rt::kbhit()) rt::getch();  // keys left from the display are dropped
    rt::fflush(rt::in);
    gfx::_remappalette(0, s.c);
    gfx::_remappalette(7, 0x3F3F3F);
    gfx::_clearscreen(0);
    rt::printf("Hit any key to stop display\n");
    rt::printf("Choose lumivex display:\n");
    rt::printf("(0) Exit program\n");
    rt::printf("(1) Shades\n");
    rt::printf("(2) Windows\n");
    rt::printf("(3) Weave\n");
    rt::printf("(4) Scribble\n");
    rt::printf("(5) Random Walk 1\n");
    rt::printf("(6) Random Walk 2\n");
    rt::printf("(7) Texture\n");
    rt::printf("(8) Twinkle\n");
    rt::printf("=");
    while (std::int64_t n = rt::passes())  // the background drifts until the first key (see rt::passes)
      for (; n > 0; --n) {
        s.c = cdink(s.c);
        gfx::_remappalette(0, s.c);
      }
    // At the end of input no line can be read: the choice is then 0 and the
    // program ends, as it does for an empty line, instead of repeating the
    // last choice for ever.
    if (!rt::fgets(s.ich, 7, rt::in)) s.ich[0] = '\0';
    s.ichoice = rt::atoi(s.ich);
    gfx::_remappalette(0, s.cz);
    setupm();
    switch (s.ichoice) {
      case 1: shades(s); break;
      case 2: windows(s); break;
      case 3: weave(s); break;
      case 4: scribble(s); break;
      case 5: rwalk1(s); break;
      case 6: rwalk2(s); break;
      case 7: texture(s); break;
      case 8: twinkle(s); break;
      default: break;  // 0 ends the loop; other values bring the menu back
    }
  }
  cleanup();
  return 0;  // the status of any normal end; the program has no other
}
