// What the page's workers do for the web host (host.cpp, present.cpp): the
// host's imports. The worker's own script (hosts/web/worker.js) keeps the
// state they share in `lumivexWorker`.
mergeInto(LibraryManager.library, {
  // Sleeps until the next animation frame, or a key; with yield set, only
  // until the worker has taken the messages that wait for it. The stack
  // unwinds to the worker's event loop, and the message that wakes it
  // rewinds it (lumivexWorker.sleeping).
  lv_frame: function(yield_) {
    return Asyncify.handleSleep(function(wakeUp) {
      lumivexWorker.sleeping(wakeUp, yield_);
    });
  },

  // Sleeps for good: the run has ended; lumivexWorker drops its stack.
  lv_halt: function() {
    return Asyncify.handleSleep(function(wakeUp) {});
  },

  lv_handover: function(frame) { return lumivexWorker.handover(frame); },

  lv_draw: function(rgba, rgb, w, h, x, y, cw, ch, mw, mh) {
    lumivexWorker.draw(rgba, rgb, w, h, x, y, cw, ch, mw, mh);
  },

  lv_vieww: function() { return lumivexWorker.view[0]; },
  lv_viewh: function() { return lumivexWorker.view[1]; },

  lv_ended: function(status) { lumivexWorker.tell({what: 'ended', status: status}); },

  lv_notice: function(text, held) { lumivexWorker.tell({what: 'notice', text: UTF8ToString(text), held: held}); },

  lv_title: function(text) { lumivexWorker.tell({what: 'title', text: UTF8ToString(text)}); },

  lv_save: function(name, ptr, n, script) {
    var bytes = HEAPU8.slice(ptr, ptr + n);
    lumivexWorker.tell({what: 'save', name: UTF8ToString(name), type: 'image/png', bytes: bytes,
                        script: UTF8ToString(script)}, [bytes.buffer]);
  },

  lv_fullscreen: function() { lumivexWorker.tell({what: 'fullscreen'}); },

  lv_record: function() { lumivexWorker.tell({what: 'record'}); },
});
