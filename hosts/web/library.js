// What the page's JavaScript does for the web host (hosts/web/host.cpp): the
// host's imports. The page itself (hosts/web/page.js) keeps the state they
// share in `lumivexPage`.
mergeInto(LibraryManager.library, {
  // Sleeps until the next animation frame: the stack unwinds to the browser,
  // and the page's frame callback wakes it (lumivexPage.tick).
  lv_frame: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      lumivexPage.sleeper = wakeUp;
    });
  },

  // Sleeps for good: the run has ended; lumivexPage.start drops its stack.
  lv_halt: function() {
    return Asyncify.handleSleep(function(wakeUp) {});
  },

  lv_draw: function(ptr, w, h, x, y, cw, ch, mw, mh) {
    lumivexPage.draw(HEAPU8.subarray(ptr, ptr + w * h * 4), w, h, x, y, cw, ch, mw, mh);
  },

  lv_vieww: function() { return lumivexPage.viewport()[0]; },
  lv_viewh: function() { return lumivexPage.viewport()[1]; },

  lv_ended: function(status) { lumivexPage.ended(status); },

  lv_notice: function(text, held) { lumivexPage.notice(UTF8ToString(text), held); },

  lv_title: function(text) { document.title = UTF8ToString(text); },

  lv_save: function(name, ptr, n) {
    lumivexPage.save(UTF8ToString(name), HEAPU8.slice(ptr, ptr + n));
  },

  lv_fullscreen: function() { lumivexPage.fullscreen(); },
});
