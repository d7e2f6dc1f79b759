// The page around the web host (hosts/web/host.cpp): the canvas, the frame
// callback that wakes the program, the keyboard, taps and clicks, the
// buttons, full screen, the help, the notices and the end of a run. Put at
// the head of lumivex.js, which holds the WebAssembly too, so the page runs
// from a file as well as from a server; a server's page also registers a
// service worker (sw.js) that keeps its files for use offline.
'use strict';

var lumivexPage = (function() {
  var page = {sleeper: null};
  var stage, canvas, ctx, src, srcctx, mid, midctx, image = null;
  var noticeEl, panelEl, panelText, againBtn, barEl, helpEl;
  var noticeTimer = 0, barTimer = 0;
  var view = null;       // the page's size in device pixels, this frame
  var placed = '';       // where the picture was put last
  var last = 0;          // when the last animation frame began
  var stackTop = 0;      // the stack pointer before any run
  var running = false;

  function $(id) { return document.getElementById(id); }

  // Calls f with text in the program's memory, on its stack. Not ccall: it
  // takes a call made while the program sleeps for one that went to sleep.
  function withstring(text, f) {
    var sp = stackSave();
    try {
      var n = lengthBytesUTF8(text) + 1, p = stackAlloc(n);
      stringToUTF8(text, p, n);
      return f(p);
    } finally {
      stackRestore(sp);
    }
  }

  page.viewport = function() {
    if (!view) {
      var dpr = window.devicePixelRatio || 1;
      view = [Math.max(1, Math.round(window.innerWidth * dpr)), Math.max(1, Math.round(window.innerHeight * dpr))];
    }
    return view;
  };

  // The screen grid (w x h bytes R, G, B, A) sharply at cw x ch device
  // pixels at (x, y): nearest neighbour to mw x mh (a whole multiple of the
  // mode's pixels), then smooth.
  page.draw = function(bytes, w, h, x, y, cw, ch, mw, mh) {
    var dpr = window.devicePixelRatio || 1;
    var place = [x, y, cw, ch, dpr].join();
    if (place !== placed) {  // the page's layout only when the picture moves
      placed = place;
      canvas.width = cw;
      canvas.height = ch;
      canvas.style.left = x / dpr + 'px';
      canvas.style.top = y / dpr + 'px';
      canvas.style.width = cw / dpr + 'px';
      canvas.style.height = ch / dpr + 'px';
      noticeEl.style.left = (x / dpr + 8) + 'px';
      noticeEl.style.top = (y / dpr + 8) + 'px';
    }
    if (!image || image.width !== w || image.height !== h) {
      src.width = w;
      src.height = h;
      image = new ImageData(w, h);
    }
    image.data.set(bytes);
    srcctx.putImageData(image, 0, 0);
    if (mw === cw && mh === ch) {  // an integer multiple: nearest alone
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(src, 0, 0, cw, ch);
      return;
    }
    if (mid.width !== mw || mid.height !== mh) {
      mid.width = mw;
      mid.height = mh;
    }
    midctx.imageSmoothingEnabled = false;
    midctx.drawImage(src, 0, 0, mid.width, mid.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';  // linear
    ctx.drawImage(mid, 0, 0, cw, ch);
  };

  // Text over the picture's top left corner for two seconds (or until the
  // next one, held), never in the frame.
  page.notice = function(text, held) {
    noticeEl.textContent = text;
    noticeEl.hidden = false;
    clearTimeout(noticeTimer);
    if (!held) noticeTimer = setTimeout(function() { noticeEl.hidden = true; }, 2000);
  };

  // The keys, over the picture (F1, ?, the Help button); never in the frame.
  page.help = function(shown) {
    helpEl.hidden = !shown;
    lumivex.helping = shown;
  };

  page.ended = function(status) {
    running = false;
    lumivex.ended = status;
    panelText.textContent = status === 130 ? 'lumivex was ended at once (Ctrl+C or Ctrl+Break).'
                                           : 'lumivex has ended.';
    panelEl.hidden = false;
    canvas.style.visibility = 'hidden';
    againBtn.focus();
  };

  page.save = function(name, bytes) {
    lumivex.lastshot = name;
    var url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
  };

  page.fullscreen = function() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function() {});
      return;
    }
    if (!stage.requestFullscreen) return;
    stage.requestFullscreen().then(function() {
      // Esc then reaches the program; holding it leaves full screen.
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(function() {});
    }).catch(function() {});
  };

  page.screenshot = function() {
    var d = new Date();
    function two(n) { return (n < 10 ? '0' : '') + n; }
    var name = 'lumivex-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
               two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.png';
    withstring(name, function(p) { return Module._lv_screenshot(p); });
  };

  // A run from power-on. The stack of a run that ended at once (Ctrl+C) is
  // still unwound, waiting for a rewind that never comes: it is dropped.
  page.start = function() {
    if (Asyncify.currData) {
      _free(Asyncify.currData);
      Asyncify.currData = null;
    }
    Asyncify.state = Asyncify.State.Normal;
    stackRestore(stackTop);
    page.sleeper = null;
    lumivex.ended = null;
    panelEl.hidden = true;
    canvas.style.visibility = 'visible';
    running = true;
    canvas.focus();
    Module._lv_run();
  };

  // Every animation frame: the program, asleep in its host, wakes and runs
  // until it sleeps again.
  function frame(t) {
    requestAnimationFrame(frame);
    view = null;
    Module._lv_tick(t - last);
    last = t;
    var wake = page.sleeper;
    if (wake) {
      page.sleeper = null;
      wake();
    }
  }

  function mods(e) {
    var altgr = e.getModifierState && e.getModifierState('AltGraph');
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey && !altgr ? 2 : 0) | (e.altKey && !altgr ? 4 : 0) | (e.metaKey ? 8 : 0);
  }

  function hostkey(key, m) {
    return withstring(key, function(p) { return Module._lv_key(p, m, 0); });
  }

  function onkey(e) {
    if (!running || e.target === againBtn) return;
    var m = mods(e), helpkey = (e.key === 'F1' && !(m & 15)) || (e.key === '?' && !(m & 14));
    if (lumivex.helping) {
      // F1 or ? again hides the help, and so does any other key, which is
      // then not typed; the page's own keys (all with Ctrl or Alt) act and
      // leave it shown.
      if (helpkey || !(m & 6)) {
        e.preventDefault();
        if (!e.repeat) page.help(false);
        return;
      }
    } else if (helpkey) {
      e.preventDefault();
      page.help(true);
      return;
    }
    var r = withstring(e.key, function(p) { return Module._lv_key(p, m, e.repeat ? 1 : 0); });
    if (r) e.preventDefault();
    if (r === 2) page.screenshot();
  }

  // A tap or a click on the picture or beside it: what a person would type
  // for what is under it (the host says what), or the help hidden. A touch
  // screen shows the buttons from then on.
  function onpointer(e) {
    if (e.pointerType === 'touch') document.body.classList.add('touch');
    if (e.target !== canvas && e.target !== stage && e.target !== helpEl && !helpEl.contains(e.target)) return;
    canvas.focus();
    if (!running || (e.pointerType === 'mouse' && e.button !== 0)) return;
    e.preventDefault();
    if (lumivex.helping) {
      page.help(false);
      return;
    }
    var dpr = window.devicePixelRatio || 1;
    Module._lv_pointer(Math.round(e.clientX * dpr), Math.round(e.clientY * dpr));
  }

  // The buttons show while the mouse moves, and go when it rests.
  function showbar() {
    barEl.classList.add('shown');
    document.body.classList.remove('resting');
    clearTimeout(barTimer);
    barTimer = setTimeout(function() {
      barEl.classList.remove('shown');
      document.body.classList.add('resting');
    }, 2000);
  }

  page.init = function() {
    if (stage) return;
    stage = $('stage');
    canvas = $('screen');
    ctx = canvas.getContext('2d', {alpha: false});
    src = document.createElement('canvas');
    srcctx = src.getContext('2d');
    mid = document.createElement('canvas');
    midctx = mid.getContext('2d', {alpha: false});
    noticeEl = $('notice');
    panelEl = $('ended');
    panelText = $('endedtext');
    againBtn = $('again');
    barEl = $('bar');
    helpEl = $('help');
    $('noscript').hidden = true;
    $('noscript').style.display = 'none';
    if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) document.body.classList.add('touch');
    window.addEventListener('keydown', onkey);
    window.addEventListener('resize', function() { view = null; Module._lv_redraw(0); });
    document.addEventListener('visibilitychange', function() {
      if (document.visibilityState === 'visible') Module._lv_redraw(1);
    });
    stage.addEventListener('pointerdown', onpointer);
    // no menu of the browser's on a long press or a right click over the picture
    stage.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    document.addEventListener('mousemove', showbar);
    $('fullscreen').addEventListener('click', function() { page.fullscreen(); canvas.focus(); });
    $('shot').addEventListener('click', function() { if (running) page.screenshot(); canvas.focus(); });
    $('slower').addEventListener('click', function() { if (running) hostkey('F9', 2); canvas.focus(); });
    $('faster').addEventListener('click', function() { if (running) hostkey('F10', 2); canvas.focus(); });
    $('helpbutton').addEventListener('click', function() { page.help(!lumivex.helping); canvas.focus(); });
    againBtn.addEventListener('click', function() { page.start(); });
    showbar();
    // Installable and kept for use offline (the manifest, sw.js), where a
    // server gave the page; a page opened from a file has all it needs in its
    // two files already, and a browser refuses it a manifest.
    if (/^https?:$/.test(location.protocol)) {
      var link = document.createElement('link');
      link.rel = 'manifest';
      link.href = 'manifest.webmanifest';
      document.head.appendChild(link);
      if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(function() {});
    }
  };

  // The program could not be loaded or stopped on a fault: said on the page.
  page.failed = function(what) {
    running = false;
    if (!panelEl) return;
    panelText.textContent = 'lumivex stopped: ' + what;
    againBtn.hidden = true;
    panelEl.hidden = false;
    if (canvas) canvas.style.visibility = 'hidden';
  };

  page.ready = function() {
    page.init();  // the page is whole when this script runs, at the end of its body
    if (!withstring(location.search.slice(1), function(p) { return Module._lv_configure(p); })) {
      panelText.textContent = noticeEl.textContent;
      noticeEl.hidden = true;
      againBtn.hidden = true;
      panelEl.hidden = false;
      return;
    }
    stackTop = stackSave();
    lumivex.ready = true;
    requestAnimationFrame(frame);
    page.start();
  };

  return page;
})();

// What the page has done, for people at the console and for the tests.
var lumivex = {
  ready: false,     // the program is loaded and configured
  ended: null,      // the status of the run that ended, or null while one runs
  lastshot: null,   // the name of the last screenshot saved
  helping: false,   // the help is shown
  paused: function() { return lumivex.ready ? Module._lv_paused() : 0; },
  passes: function() { return lumivex.ready ? Module._lv_passes() : 0; },
  frames: function() { return lumivex.ready ? Module._lv_frames() : 0; },
  speed: function() { return lumivex.ready ? Module._lv_speed() : 0; },
  mode: function() { return lumivex.ready ? Module._lv_mode() : -1; },
  // ms a frame takes to show, and the refresh's period, as the pace at max sees them
  showing: function() { return lumivex.ready ? Module._lv_showing() : 0; },
  period: function() { return lumivex.ready ? Module._lv_period() : 0; },
  transcript: function() { return lumivex.ready ? UTF8ToString(Module._lv_transcript()) : ''; },
};

Module.onRuntimeInitialized = function() { lumivexPage.ready(); };
// The WebAssembly is in this script, as the data: address emscripten makes
// of it (wasmBinaryFile). It is compiled from its bytes here, with no fetch,
// which a page opened from a file and the page's Content-Security-Policy
// (connect-src 'self') would refuse.
Module.instantiateWasm = function(imports, receive) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(function(r) {
    receive(r.instance, r.module);
  }, function(e) {
    lumivexPage.failed('the WebAssembly could not be started: ' + e);
  });
  return {};
};
Module.onAbort = function(what) { lumivexPage.failed(String(what)); };

// load.js puts this script in after the document may have been read whole.
if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', function() { lumivexPage.init(); });
} else {
  lumivexPage.init();
}
