#include "hosts/window/input.h"

#include "hosts/shared/input/pckeys.h"
#include "hosts/window/hack.h"
#include "hosts/window/keys.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/window/record.h"

namespace window {

bool Input::takenbyhost() {
  if (video_.helping()) {
    video_.help(false);
    return true;
  }
  if (x_.paused()) {
    video_.notice("paused: Pause goes on", false, true);
    return true;
  }
  return false;
}

void Input::handle(const SDL_Event& e) {
  Video& video = video_;
  if (video.saver()) {  // no key reaches the program: any ends the saver
    int wx, wy;
    video.where(wx, wy);
    if (video.waker.wakes(e, wx, wy)) {
      x_.end(0);
      return;
    }
    if (e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEBUTTONUP) return;
  }
  switch (e.type) {
    case SDL_SYSWMEVENT:
      if (video.destroys(e)) x_.end(0);  // a hack's window destroyed: the framework has ended it
      return;
    case SDL_QUIT: x_.end(0); return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: x_.end(0); return;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: video.hidden = true; return;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: video.hidden = false; video.expose(); return;
        default: video.expose(); return;  // exposed, resized, moved: draw again, bars too
      }
    case SDL_MOUSEMOTION: video.mousemoved(); return;
    case SDL_MOUSEBUTTONDOWN: {
      // The left button, or a tap (SDL reports a touch as that button too):
      // the keys a person would type for what is under it.
      video.mousemoved();
      if (e.button.button != SDL_BUTTON_LEFT) return;
      if (takenbyhost()) return;
      const pointer::Keys k = video.tap(e.button.x, e.button.y);
      if (k.n) video.unhint();  // the person is at work: the hint of the start goes
      for (int i = 0; i < k.n; ++i) x_.typed(k.k[i]);
      return;
    }
    case SDL_TEXTINPUT:
      if (swallowtext_) {
        swallowtext_ = false;
        return;
      }
      x_.typed(textkey(e.text.text));
      return;
    case SDL_KEYDOWN: {
      swallowtext_ = false;
      const auto sym = e.key.keysym.sym;
      const auto mod = e.key.keysym.mod;
      const Hostkey hk = hostkey(sym, mod);
      if (hk == Hostkey::brk) {  // Ctrl+Break acts at once, as the BIOS does
        x_.end(130);
        return;
      }
      if (hk == Hostkey::none || hk == Hostkey::pause) {
        // A modifier alone is no key: it neither hides the help nor goes on.
        const bool modifier = sym == SDLK_LCTRL || sym == SDLK_RCTRL || sym == SDLK_LSHIFT || sym == SDLK_RSHIFT ||
                              sym == SDLK_LALT || sym == SDLK_RALT || sym == SDLK_LGUI || sym == SDLK_RGUI ||
                              sym == SDLK_MODE || sym == SDLK_CAPSLOCK || sym == SDLK_NUMLOCKCLEAR;
        if (modifier) return;
        const int key = hk == Hostkey::none ? pckey(sym, mod) : -1;
        // Paused, only Pause goes on, and no other key reaches the program
        // (one that went on and was typed, or was kept, would be taken as
        // the person's: Pause, 4, Enter would read an empty line and end).
        // Ctrl+C still ends it at once.
        if (x_.paused() && key == pckeys::ctrl('c')) {
          x_.pause(false);
          x_.typed(key);
          return;
        }
        if (hk == Hostkey::pause && x_.paused() && !video.helping()) {
          if (!e.key.repeat) {
            x_.pause(false);
            video.notice("going on", false);
          }
          return;
        }
        if (takenbyhost()) {
          swallowtext_ = true;
          return;
        }
        if (hk == Hostkey::none) {
          video.unhint();  // a key for the program: the person is at work, and the hint of the start goes
          x_.typed(key);
          return;
        }
      }
      if (e.key.repeat) return;  // host keys act once a press
      switch (hk) {
        case Hostkey::fullscreen: video.togglefullscreen(); return;
        case Hostkey::slower:
          x_.slower();
          video.notice(pace::speedwords(x_.speed()), false);  // the title says the speed anyway
          return;
        case Hostkey::faster:
          x_.faster();
          video.notice(pace::speedwords(x_.speed()), false);
          return;
        case Hostkey::screenshot: video.screenshot(x_.speed()); return;
        case Hostkey::record:
          recorder_.toggle(video.guarded(), [&video](const std::string& text, bool intitle) { video.notice(text, intitle); });
          video.redraw = true;  // the picture as it is now is the recording's first frame
          return;
        case Hostkey::help: video.help(!video.helping()); return;
        case Hostkey::pause:
          x_.pause(true);
          video.notice("paused: Pause goes on", false, true);
          return;
        default: return;
      }
    }
    default: return;
  }
}

}  // namespace window
