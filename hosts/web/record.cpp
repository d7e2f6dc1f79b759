// What the page's recording worker does (hosts/web/worker.js): what the page
// shows, as the presenting worker hands it over, into an animated GIF in
// memory, written as the window's recordings are (hosts/window/record.h):
// the same writer, 640 x 480 (the screen's 4:3 in square pixels, so the
// menu and a display keep one size), at most one frame each 20 ms (the
// latest of them), each shown for its real time until the next, and with
// the guard on, the guard's limit on the file's own time line
// (gif::Writer::limit), so that no pixel or region of it flashes more than
// twice a second however its frames were timed or dropped. The page then
// offers the file as a download. A recording ends by itself at `most`
// bytes, so that its memory stays bounded.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/shared/flash/flash.h"
#include "hosts/shared/formats/gif.h"

namespace web {

namespace {

constexpr int width = 640, height = 480;
constexpr double step = 20;                // ms: the shortest time a frame is shown
constexpr long most = 128L * 1024 * 1024;  // bytes a recording may reach

struct Recording {
  gif::Writer gif;
  std::FILE* out = nullptr;  // the file in memory (open_memstream): bytes, n
  char* bytes = nullptr;
  std::size_t n = 0;
  bool open = false, full = false;
  std::string err;
  double t0 = 0;
  // The latest frame taken, not yet written: it is written once the next
  // one says how long it showed.
  std::uint32_t pending[flash::gridw * flash::gridh];
  std::int64_t slot = -1;
  std::uint32_t grid[flash::gridw * flash::gridh];  // where the worker puts each frame handed over
};
Recording* rec = nullptr;

std::int64_t slotof(double t) { return static_cast<std::int64_t>((t - rec->t0) / step); }

// Writes the pending frame, shown until slot `until`.
void write(std::int64_t until) {
  if (!rec->open || rec->slot < 0) return;
  const std::int64_t cs = (until - rec->slot) * static_cast<std::int64_t>(step / 10);
  if (!rec->gif.add(rec->pending, flash::gridw, flash::gridh, static_cast<int>(std::min<std::int64_t>(cs, INT_MAX)),
                    rec->err)) {
    rec->open = false;
    return;
  }
  std::fflush(rec->out);
  if (static_cast<long>(rec->n) >= most) rec->full = true;
}

void drop() {
  if (!rec) return;
  if (rec->out) std::fclose(rec->out);
  std::free(rec->bytes);
  delete rec;
  rec = nullptr;
}

}  // namespace

}  // namespace web

extern "C" {

// Starts a recording at t (ms, steady); guarded: of what the flash guard
// showed, which keeps to its limit. 0 with the reason (lv_recorderror).
EMSCRIPTEN_KEEPALIVE int lv_recordopen(int guarded, double t) {
  using namespace web;
  drop();
  rec = new Recording;
  rec->t0 = t;
  rec->out = open_memstream(&rec->bytes, &rec->n);
  if (!rec->out) {
    rec->err = "no memory for the recording";
    return 0;
  }
  rec->gif.limit(guarded != 0);
  rec->open = rec->gif.open(rec->out, width, height, rec->err);
  return rec->open;
}

// Where the worker puts a frame (gridw x gridh pixels 0x??RRGGBB) before
// lv_recordframe, once lv_recordopen has begun the recording.
EMSCRIPTEN_KEEPALIVE std::uint32_t* lv_recordgrid() { return web::rec ? web::rec->grid : nullptr; }

// The frame in the grid, shown from t on: the latest of each 20 ms is kept.
// 0 once the recording cannot go on (failed, or full: lv_recordfull).
EMSCRIPTEN_KEEPALIVE int lv_recordframe(double t) {
  using namespace web;
  if (!rec || !rec->open || rec->full) return 0;
  const std::int64_t slot = slotof(t);
  if (rec->slot >= 0 && slot > rec->slot) write(slot);
  if (!rec->open || rec->full) return 0;
  std::copy(std::begin(rec->grid), std::end(rec->grid), rec->pending);
  rec->slot = std::max<std::int64_t>(slot, 0);
  return 1;
}

// Ends the recording at t: its last frame written, the file finished. Its
// size in bytes (lv_recordbytes), 0 when it failed (lv_recorderror).
EMSCRIPTEN_KEEPALIVE int lv_recordclose(double t) {
  using namespace web;
  if (!rec) return 0;
  if (rec->open && rec->slot >= 0) write(std::max(rec->slot + 1, slotof(t)));
  if (rec->open && !rec->gif.close(rec->err)) rec->open = false;
  std::fflush(rec->out);
  if (!rec->open) return 0;
  rec->open = false;
  return static_cast<int>(rec->n);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* lv_recordbytes() {
  return web::rec ? reinterpret_cast<const std::uint8_t*>(web::rec->bytes) : nullptr;
}
EMSCRIPTEN_KEEPALIVE double lv_recordframes() { return web::rec ? static_cast<double>(web::rec->gif.frames()) : 0; }
EMSCRIPTEN_KEEPALIVE int lv_recordfull() { return web::rec && web::rec->full; }
EMSCRIPTEN_KEEPALIVE const char* lv_recorderror() { return web::rec ? web::rec->err.c_str() : ""; }
// Lets the recording's memory go, once its bytes are taken.
EMSCRIPTEN_KEEPALIVE void lv_recorddrop() { web::drop(); }

}  // extern "C"
