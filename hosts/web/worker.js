// What each of the page's workers runs around the program's WebAssembly
// (put in as emscripten's pre-js, inside lumivexWorkerScript, whose own text
// the page makes its workers of: hosts/web/page.js). The page gives each
// worker one part, its role:
//   program  the program and its host (host.cpp): the keys, taps and
//            controls come as messages, each animation frame as a tick; it
//            hands each frame it makes to the presenter, through a port of
//            their own, in buffers they pass to and fro (no copy is made
//            but into and out of the WebAssembly's memory).
//   present  the flash guard and the scale (present.cpp): each animation
//            frame it presents the latest frame handed over (or the same
//            again while the guard holds something back), once, and hands
//            the picture to the page to draw, and to the recorder.
//   record   a recording of what the page shows (record.cpp), while one runs.
var lumivexWorker = (function() {
  var w = {view: [1, 1]};
  var role = null;
  var ready = false, early = [];  // messages that came before the WebAssembly was ready
  var sleeper = null;             // the program asleep in lv_frame: its wake-up
  var yielding = false;           // only while the worker takes its messages: nudge wakes it
  var nudge = null;               // a port the program's worker sends itself a word on, to wake it
  var stackTop = 0;               // the stack pointer before any run
  var peer = null;                // the port to the other worker (program: the presenter; present: the program)
  var spare = [], made = 0;       // program: frame buffers back from the presenter, and how many there are
  var size = 0;                   // program: a frame's bytes

  // The presenter's.
  var fresh = false;              // a frame has been handed over since the last picture was presented
  var armed = false;              // an animation frame has begun and nothing has been presented in it
  var redraw = true;              // the page's size changed, a recording began: present even the same frame
  var pictures = [], away = 0;    // buffers of pictures back from the page; how many it has
  var recorder = null, recspare = [], recaway = 0, dropped = 0;
  var lastdrawn = 0;              // when the last picture was presented (performance.now())

  w.tell = function(msg, transfer) { self.postMessage(msg, transfer || []); };

  // Calls f with text in the WebAssembly's memory, on its stack. Not ccall:
  // it takes a call made while the program sleeps for one that went to sleep.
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

  // ---- The program --------------------------------------------------------

  // The program has gone to sleep: what it has done goes to the page. At
  // max it is woken by a word it sends itself, which comes after the
  // messages already waiting (setTimeout would wait 4 ms).
  w.sleeping = function(wakeUp, yield_) {
    sleeper = wakeUp;
    yielding = !!yield_;
    if (yielding) {
      if (!nudge) {
        nudge = new MessageChannel();
        nudge.port1.onmessage = function() {
          yielding = false;
          rouse();
        };
      }
      nudge.port2.postMessage(0);
    }
    w.tell({what: 'status', passes: Module._lv_passes(), mode: Module._lv_mode(), speed: Module._lv_speed(),
            paused: Module._lv_paused(), still: Module._lv_still(), showing: Module._lv_showing(),
            period: Module._lv_period()});
  };

  // Wakes the program if it sleeps: an animation frame has begun, or keys
  // came (one only taking its messages is woken by its nudge).
  function rouse() {
    var wake = sleeper;
    if (!wake || yielding) return;
    sleeper = null;
    wake();
  }

  // The frame at ptr to the presenter, in a buffer of its own; 0 when all
  // four buffers are still on their way (the next frame goes instead). The
  // presenter sends each back as soon as it has taken the frame, so on a
  // machine kept busy, where each hop between the workers waits its turn
  // for a core, a few on their way keep frames coming.
  w.handover = function(ptr) {
    if (!spare.length && made < 4) {
      spare.push(new ArrayBuffer(size));
      made++;
    }
    if (!spare.length) return 0;
    var buf = spare.pop();
    new Uint8Array(buf).set(HEAPU8.subarray(ptr, ptr + size));
    peer.postMessage({what: 'frame', buf: buf}, [buf]);
    return 1;
  };

  // Which keys the page takes, for its own thread to say at once (lv_takes):
  // for each set of modifiers, the key names and the characters.
  function keys() {
    var names = [], chars = [];
    for (var m = 0; m < 16; m++) {
      var n = [], c = '';
      for (var i = 0;; i++) {
        var name = UTF8ToString(Module._lv_keyname(i));
        if (!name) break;
        if (withstring(name, function(p) { return Module._lv_takes(p, m); })) n.push(name);
      }
      for (var ch = 32; ch < 127; ch++) {
        var s = String.fromCharCode(ch);
        if (withstring(s, function(p) { return Module._lv_takes(p, m); })) c += s;
      }
      names.push(n);
      chars.push(c);
    }
    return {names: names, chars: chars};
  }

  function screenshot() {
    var d = new Date();
    function two(n) { return (n < 10 ? '0' : '') + n; }
    var name = 'lumivex-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
               two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.png';
    withstring(name, function(p) { return Module._lv_screenshot(p); });
  }

  // A run from power-on. The stack of a run that ended at once (Ctrl+C) is
  // still unwound, waiting for a rewind that never comes: it is dropped.
  function run(still) {
    if (Asyncify.currData) {
      _free(Asyncify.currData);
      Asyncify.currData = null;
    }
    Asyncify.state = Asyncify.State.Normal;
    stackRestore(stackTop);
    sleeper = null;
    yielding = false;
    Module._lv_run(still ? 1 : 0);
  }

  function program(m) {
    switch (m.what) {
      case 'configure': {
        var ok = withstring(m.query, function(p) { return Module._lv_configure(p); });
        size = Module._lv_framesize();
        stackTop = stackSave();
        w.tell({what: 'configured', ok: ok, guarded: Module._lv_guarded(), keys: ok ? keys() : null});
        break;
      }
      case 'peer':
        peer = m.port;
        peer.onmessage = function(e) { spare.push(e.data.buf); };
        break;
      case 'run': run(m.still); break;
      case 'tick':
        Module._lv_tick(m.interval, m.at - performance.timeOrigin);
        rouse();
        break;
      case 'key': {
        var r = withstring(m.key, function(p) { return Module._lv_key(p, m.mods, m.repeat); });
        if (r === 2) screenshot();
        rouse();
        break;
      }
      case 'pointer':
        if (Module._lv_pointer(m.x, m.y, m.ask) === 2) w.tell({what: 'askend'});
        rouse();
        break;
      case 'choose':
        Module._lv_choose(m.choice);
        rouse();
        break;
      case 'motion':
        Module._lv_motion();
        rouse();
        break;
      case 'view': w.view = m.view; break;
      case 'shown': Module._lv_shown(); break;
      case 'shot': screenshot(); break;
      case 'transcript': w.tell({what: 'transcript', id: m.id, text: UTF8ToString(Module._lv_transcript())}); break;
    }
  }

  // ---- The presenter ------------------------------------------------------

  // lv_draw: the picture presented to the page, in a buffer of its own, and
  // to a recording running.
  w.draw = function(rgba, rgb, gw, gh, x, y, cw, ch, mw, mh) {
    var n = gw * gh * 4, buf = pictures.pop() || new ArrayBuffer(n);
    away++;
    new Uint8Array(buf).set(HEAPU8.subarray(rgba, rgba + n));
    w.tell({what: 'draw', buf: buf, fresh: fresh, w: gw, h: gh, x: x, y: y, cw: cw, ch: ch, mw: mw, mh: mh}, [buf]);
    if (!recorder) return;
    if (recaway >= 2) {
      dropped++;  // the recorder is behind: the frame before shows the longer
      return;
    }
    var rb = recspare.pop() || new ArrayBuffer(n);
    recaway++;
    new Uint8Array(rb).set(HEAPU8.subarray(rgb, rgb + n));
    recorder.postMessage({what: 'frame', buf: rb, t: lastdrawn}, [rb]);
  };

  // Presents once an animation frame, when there is something new to show:
  // a frame handed over, a picture the guard is still letting through, or a
  // page of another size. Not while the page still has three pictures to
  // draw: it is behind, and presenting would run the guard's clock on
  // pictures never shown.
  function present() {
    if (!armed || away >= 3) return;
    if (!fresh && !redraw && Module._lv_settled()) return;
    armed = false;
    redraw = false;
    lastdrawn = performance.now();
    Module._lv_present(lastdrawn / 1000, w.view[0], w.view[1]);
    fresh = false;
  }

  function presenter(m) {
    switch (m.what) {
      case 'configure': Module._lv_presentguard(m.guarded ? 1 : 0); break;
      case 'peer':
        peer = m.port;
        peer.onmessage = function(e) {
          if (e.data.what !== 'frame') return;
          // taken now (the latest is the one presented) and its buffer sent back
          HEAPU8.set(new Uint8Array(e.data.buf), Module._lv_presentframe());
          peer.postMessage({what: 'spare', buf: e.data.buf}, [e.data.buf]);
          fresh = true;
          present();
        };
        break;
      case 'tick':
        // Once a refresh: animation frames that come in a bunch (the worker
        // was busy while the page began them) present once.
        if (performance.now() - lastdrawn < 0.75 * Math.min(Math.max(m.interval, 4), 100)) break;
        armed = true;
        present();
        break;
      case 'drawn':
        pictures.push(m.buf);
        away--;
        present();
        break;
      case 'view':
        w.view = m.view;
        redraw = true;
        break;
      case 'record':
        recorder = m.port;
        recspare = [];
        recaway = dropped = 0;
        recorder.onmessage = function(e) {
          if (e.data.what !== 'spare') return;
          recspare.push(e.data.buf);
          recaway--;
        };
        redraw = true;  // the picture as it is now is the recording's first frame
        present();
        break;
      case 'recordstop':
        if (!recorder) break;
        recorder.postMessage({what: 'stop', t: performance.now(), dropped: dropped});
        recorder = null;
        break;
    }
  }

  // ---- The recorder -------------------------------------------------------

  // {guarded, open: the file begun, over: it takes no more frames, port}
  var recording = null;

  function recordframe(m) {
    if (!recording.open) {
      recording.open = true;
      recording.over = !Module._lv_recordopen(recording.guarded ? 1 : 0, m.t);
      if (recording.over) w.tell({what: 'recordended'});
    }
    if (!recording.over) {
      HEAPU8.set(new Uint8Array(m.buf), Module._lv_recordgrid());
      recording.over = !Module._lv_recordframe(m.t);
      if (recording.over) w.tell({what: 'recordended'});  // failed, or as large as a recording may be: the page stops it
    }
    recording.port.postMessage({what: 'spare', buf: m.buf}, [m.buf]);
  }

  function recorderpart(m) {
    if (m.what !== 'open') return;
    recording = {guarded: m.guarded, open: false, over: false, port: m.port};
    recording.port.onmessage = function(e) {
      var d = e.data;
      if (d.what === 'frame') recordframe(d);
      if (d.what !== 'stop') return;
      var n = recording.open ? Module._lv_recordclose(d.t) : 0;
      var bytes = n > 0 ? HEAPU8.slice(Module._lv_recordbytes(), Module._lv_recordbytes() + n) : null;
      w.tell({what: 'recorded', bytes: bytes, frames: Module._lv_recordframes(), dropped: d.dropped,
              full: Module._lv_recordfull(), error: recording.open ? UTF8ToString(Module._lv_recorderror()) :
              'no frame was shown'}, bytes ? [bytes.buffer] : []);
      Module._lv_recorddrop();
    };
  }

  // ---- Messages from the page ----------------------------------------------

  function take(m) {
    if (m.what === 'role') {
      role = m.role;
      return;
    }
    if (role === 'program') program(m);
    else if (role === 'present') presenter(m);
    else if (role === 'record') recorderpart(m);
  }

  self.onmessage = function(e) {
    if (!ready) early.push(e.data);
    else take(e.data);
  };

  w.ready = function() {
    ready = true;
    while (early.length) take(early.shift());
    w.tell({what: 'ready'});
  };

  w.failed = function(what) { w.tell({what: 'failed', text: what}); };

  return w;
})();

Module.onRuntimeInitialized = function() { lumivexWorker.ready(); };
// The WebAssembly is in this script, as the data: address emscripten makes
// of it (wasmBinaryFile). It is compiled from its bytes here, with no fetch,
// which a page opened from a file and the page's Content-Security-Policy
// (connect-src 'self') would refuse.
Module.instantiateWasm = function(imports, receive) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(function(r) {
    receive(r.instance, r.module);
  }, function(e) {
    lumivexWorker.failed('the WebAssembly could not be started: ' + e);
  });
  return {};
};
Module.onAbort = function(what) { lumivexWorker.failed(String(what)); };
