// What the window host asks of the X display under an SDL window, where
// SDL has no word for it. On other video drivers these say so.
#pragma once
#include <SDL2/SDL.h>

namespace window {

// Whether the window is on X11.
bool onx11(SDL_Window* w);

// Whether the window's X server offers direct rendering (DRI3, DRI2, or
// NVIDIA's own GLX). Without it OpenGL on that display is drawn by the CPU
// (Mesa's llvmpipe under Xvfb, Xvnc, xrdp and virtual machines, or GLX sent
// to the server), which costs more than the host's own software path, and
// loading it alone costs tens of megabytes and a thread a core.
bool x11direct(SDL_Window* w);

// The file descriptor of the window's X connection, -1 if not on X11: the
// window thread waits on it for events beside its own wake-up.
int x11fd(SDL_Window* w);

}  // namespace window
