#include "hosts/window/input.h"

#include "hosts/window/keys.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/window/record.h"
#include "hosts/window/window.h"

namespace window {

void handle(const SDL_Event& e, Video& video) {
  switch (e.type) {
    case SDL_QUIT: end(0); return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: end(0); return;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: video.hidden = true; return;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: video.hidden = false; video.expose(); return;
        default: video.expose(); return;  // exposed, resized, moved: draw again, bars too
      }
    case SDL_MOUSEMOTION: video.mousemoved(); return;
    case SDL_TEXTINPUT: typed(textkey(e.text.text)); return;
    case SDL_KEYDOWN: {
      const auto sym = e.key.keysym.sym;
      const auto mod = e.key.keysym.mod;
      const Hostkey hk = hostkey(sym, mod);
      if (hk == Hostkey::none) {
        typed(pckey(sym, mod));
        return;
      }
      if (hk == Hostkey::brk) {  // Ctrl+Break acts at once, as the BIOS does
        end(130);
        return;
      }
      if (e.key.repeat) return;  // host keys act once a press
      switch (hk) {
        case Hostkey::fullscreen: video.togglefullscreen(); return;
        case Hostkey::slower:
          slower();
          video.notice(speedtext(speed()), false);  // the title says the speed anyway
          return;
        case Hostkey::faster:
          faster();
          video.notice(speedtext(speed()), false);
          return;
        case Hostkey::screenshot: video.screenshot(speed()); return;
        case Hostkey::record: record::toggle(video); return;
        default: return;
      }
    }
    default: return;
  }
}

}  // namespace window
