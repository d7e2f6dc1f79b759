// The picture to an X window with no GPU, its rows repeated by the server:
// the host makes each distinct row of the sharp scale once (Sharp::
// distinctrows, 360 of the 1080 at 1440 x 1080) in memory it shares with
// the server (MIT-SHM), and asks for every output row from it. So the
// window thread writes a third of the picture, and the server copies it
// once, as it copies the window's own surface.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>

#include "hosts/window/scale.h"

namespace window {

class Xrows {
 public:
  Xrows() = default;
  Xrows(const Xrows&) = delete;
  Xrows& operator=(const Xrows&) = delete;
  ~Xrows() { close(); }

  // Ready for the window: false when it is not on X11, the server shares no
  // memory with it (MIT-SHM: not over a network), or the window's visual is
  // not 24-bit 0xRRGGBB at 32 bits a pixel; the host then draws into the
  // window's surface as before. LUMIVEX_XROWS=0 says false too.
  bool open(SDL_Window* w);
  void close();
  bool ready() const { return dpy_ != nullptr; }

  // The picture of s from rgb into picture r of the window; whole: the
  // black bars around it too, the window being ww x wh. False when it could
  // not (the window made anew, the memory not had): the caller draws as
  // before, and opens again.
  bool draw(SDL_Window* w, Sharp& s, const std::uint32_t* rgb, const Rect& r, bool whole, int ww, int wh);

 private:
  bool image(int w, int h);  // the shared image, w x h
  void dropimage();
  void* dpy_ = nullptr;  // Display*
  unsigned long win_ = 0;
  void* gc_ = nullptr;     // GC
  void* visual_ = nullptr;  // Visual*
  void* im_ = nullptr;      // XImage*
  void* shm_ = nullptr;     // XShmSegmentInfo*
  int imw_ = 0, imh_ = 0;
};

}  // namespace window
