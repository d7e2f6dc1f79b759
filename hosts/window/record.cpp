#include "hosts/window/record.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/window/folder.h"

namespace window::record {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t queued = 6;  // frames waiting for the encoder, at most

}  // namespace

// One recording, from its start to its file placed or given up.
struct Session {
  struct Buffer {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    std::int64_t slot = 0;  // when it was shown: steps since the first frame
  };

  // The window thread's alone.
  std::unique_ptr<Buffer> pending;  // the latest frame, not yet handed to the encoder
  Clock::time_point t0;
  bool started = false;  // a frame has been taken
  bool stopping = false;
  std::string dir, stem;

  // Shared with the encoder, under m.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Buffer>> spare;
  std::deque<std::unique_ptr<Buffer>> full;
  bool ending = false;
  std::int64_t endslot = 0;
  bool done = false;  // the encoder has ended, the file placed or given up
  long dropped = 0;
  std::string err, name;  // why it failed; the file's name
  long frames = 0;

  gif::Writer gif;
  std::thread encoder;
};

namespace {

using Buffer = Session::Buffer;

// A name in the folder dir; the name alone when dir is not known.
std::string within(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// The encoder: each frame written once the next one says how long it showed.
void encode(Session& s) {
  std::unique_ptr<Buffer> prev;
  std::string err;
  bool ok = true;
  auto write = [&](const Buffer& b, std::int64_t until) {
    const std::int64_t cs = (until - b.slot) * (step.count() / 10);
    // however long (the writer splits a still picture longer than a frame holds)
    ok = s.gif.add(b.px.data(), b.w, b.h, static_cast<int>(std::min<std::int64_t>(cs, INT_MAX)), err);
  };
  for (;;) {
    std::unique_ptr<Buffer> next;
    std::int64_t end = 0;
    {
      std::unique_lock lk(s.m);
      s.cv.wait(lk, [&] { return !s.full.empty() || s.ending; });
      if (!s.full.empty()) {
        next = std::move(s.full.front());
        s.full.pop_front();
      }
      end = s.endslot;
    }
    if (!next) {
      if (prev && ok) write(*prev, std::max(end, prev->slot + 1));
      break;
    }
    if (prev && ok) write(*prev, next->slot);
    if (prev) {
      std::lock_guard lk(s.m);
      s.spare.push_back(std::move(prev));
    }
    prev = std::move(next);
    if (!ok) {
      // Given up: the frames still coming are taken back, unwritten.
      std::lock_guard lk(s.m);
      s.ending = true;
    }
  }
  std::string name;
  if (ok) ok = s.gif.close(err);
  if (ok) {
    name = files::firstfree(s.stem, ".gif", [&](const std::string& n, std::string& e) {
      return s.gif.place(within(s.dir, n), files::Mode::create, e) ? 0 : s.gif.failure();
    }, err);
    ok = !name.empty();
  }
  const long frames = s.gif.frames();
  s.gif.discard();
  std::lock_guard lk(s.m);
  s.done = true;
  s.frames = frames;
  if (ok) s.name = name;
  else s.err = err;
}

// The latest frame to the encoder; dropped when its queue is full.
void queuepending(Session& s) {
  if (!s.pending) return;
  std::lock_guard lk(s.m);
  if (s.spare.empty()) {
    ++s.dropped;
    return;  // the buffer is taken again for the next frame
  }
  s.full.push_back(std::move(s.pending));
  s.pending = std::move(s.spare.back());
  s.spare.pop_back();
  s.cv.notify_one();
}

std::int64_t slotof(const Session& s, Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - s.t0).count() / step.count();
}

void stop(Session& s) {
  if (s.stopping) return;
  s.stopping = true;
  const std::int64_t last = s.started ? s.pending->slot : 0;
  if (s.started) queuepending(s);
  std::lock_guard lk(s.m);
  s.ending = true;
  s.endslot = std::max(last + 1, s.started ? slotof(s, Clock::now()) : 0);
  s.cv.notify_one();
}

// What a recording that has ended says: its file, or why there is none.
std::string outcome(Session& s, bool& ok) {
  std::lock_guard lk(s.m);
  ok = s.err.empty();
  if (!ok) return s.err;
  std::string t = "saved " + within(s.dir, s.name) + " (" + std::to_string(s.frames) + " frames";
  if (s.dropped) t += ", " + std::to_string(s.dropped) + " dropped: the encoder fell behind";
  return t + ")";
}

// Says on standard error how a recording ended; returns the notice for it.
std::string report(Session& s) {
  bool ok = false;
  const std::string said = outcome(s, ok);
  const std::string path = within(s.dir, ok ? s.name : s.stem + ".gif");
  if (ok)
    std::fprintf(stderr, "lumivex: recording %s\n", streams::printable(said.substr(6)).c_str());
  else
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", streams::printable(path).c_str(), streams::printable(said).c_str());
  return ok ? said : "recording failed: " + said;
}

}  // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() { finish(); }

void Recorder::toggle(bool guarded, const Tell& tell) {
  // The notices are given once the lock is let go: the window may take its
  // time over them, and the program's end must not wait on that.
  std::string say;
  bool intitle = true;
  start(guarded, say, intitle);
  if (!say.empty()) tell(say, intitle);
}

void Recorder::start(bool guarded, std::string& say, bool& intitle) {
  std::unique_lock lk(lock_);
  if (current_ && !current_->stopping) {
    stop(*current_);
    say = "finishing the recording";
    return;
  }
  if (current_) {  // the last one is still being finished: wait for it
    current_->encoder.join();
    report(*current_);
    current_.reset();
  }
  auto s = std::make_unique<Session>();
  s->stem = picturename();
  s->dir = folder_;
  std::string err;
  // The folder and the new file are made now, so that a folder that cannot
  // be made or written in is said at once.
  s->gif.limit(guarded);
  const std::string path = within(s->dir, s->stem + ".gif");
  if (makefolder(s->dir, err) && s->gif.open(path, width, height, err)) err.clear();
  else if (err.empty()) err = "cannot open the file";
  if (!err.empty()) {
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", streams::printable(path).c_str(), streams::printable(err).c_str());
    say = "recording failed: " + err;
    return;
  }
  s->pending = std::make_unique<Buffer>();
  for (std::size_t i = 0; i < queued; ++i) s->spare.push_back(std::make_unique<Buffer>());
  Session& ref = *s;
  s->encoder = std::thread([&ref] { encode(ref); });
  current_ = std::move(s);
  say = "recording: Ctrl+Shift+F5 stops";
  intitle = false;  // the title says it while it runs
}

void Recorder::frame(const std::uint32_t* rgb, int w, int h, Clock::time_point t) {
  std::lock_guard lk(lock_);
  if (!current_ || current_->stopping) return;
  Session& s = *current_;
  {
    std::lock_guard slk(s.m);
    if (s.ending) return;  // given up after a failure; poll says so
  }
  if (!s.started) {
    s.started = true;
    s.t0 = t;
  }
  const std::int64_t slot = slotof(s, t);
  if (s.pending->w && slot > s.pending->slot) queuepending(s);
  Buffer& b = *s.pending;
  b.px.assign(rgb, rgb + static_cast<std::size_t>(w) * h);
  b.w = w;
  b.h = h;
  b.slot = slot;
}

bool Recorder::active() {
  std::lock_guard lk(lock_);
  return current_ && !current_->stopping;
}

void Recorder::poll(const Tell& tell) {
  std::string say;
  {
    std::lock_guard lk(lock_);
    if (!current_) return;
    bool done = false;
    {
      std::lock_guard slk(current_->m);
      done = current_->done;
    }
    if (!done) return;
    current_->encoder.join();
    say = report(*current_);
    current_.reset();
  }
  tell(say, true);
}

void Recorder::finish() {
  std::lock_guard lk(lock_);
  if (!current_) return;
  stop(*current_);
  current_->encoder.join();
  report(*current_);
  current_.reset();
}

}  // namespace window::record
