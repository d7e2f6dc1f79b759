// The page around the program (put after lumivexWorkerScript in
// lumivex.js, which holds the WebAssembly too, so the page runs from a file
// as well as from a server). The program and the flash guard run in workers
// made of lumivexWorkerScript's own text (a blob: address, which a page
// from a file may start too; hosts/web/worker.js says what each does):
// this thread keeps the page alone: the canvas and the pictures the
// presenter hands it, the animation frames it tells both workers of, the
// keyboard, taps and clicks, the buttons, full screen and the wake lock,
// the help, the notices, the note on motion and flashing, downloads and
// the end of a run. A server's page also registers a service worker
// (sw.js) that keeps its files for use offline.
(function() {
  'use strict';

  var stage, canvas, ctx, src, srcctx, mid, midctx, image = null;
  var noticeEl, panelEl, panelText, againBtn, barEl, helpEl, recEl, recordBtn, choicesEl, askEl, stillEl,
      cautionEl, guardEl;
  var noticeTimer = 0, barTimer = 0;
  var placed = '';            // where the picture was put last
  var last = 0;               // when the last animation frame began
  var running = false;
  var program = null, presenter = null, recorder = null;
  var workerURL = null;
  var guarded = true;
  var takes = null;           // the keys the page takes: {names, chars} for each set of modifiers
  var titled = 'lumivex';     // the title the program gives
  var recording = 0;          // 0: none; 1: running; 2: being finished
  var recname = '';
  var still = false;          // this run is held still on the menu until the motion is started
  var waiting = {}, asked = 0;  // replies awaited from the program, by number
  var wakelock = null, wanted = false;
  var lastnotice = '';
  var state = {passes: 0, mode: -1, speed: 0, paused: 0, still: 0, showing: 0, period: 0};

  function $(id) { return document.getElementById(id); }

  // ---- The workers -----------------------------------------------------------

  function newworker(role, onmessage) {
    if (!workerURL) {
      workerURL = URL.createObjectURL(new Blob(['(' + lumivexWorkerScript.toString() + ')();\n'],
                                               {type: 'text/javascript'}));
    }
    var w = new Worker(workerURL);
    w.onmessage = function(e) { onmessage(e.data); };
    w.onerror = function(e) {  // said as the worker's own failure is
      e.preventDefault();
      onmessage({what: 'failed', text: 'a worker of the page failed: ' + (e.message || 'no reason given')});
    };
    w.postMessage({what: 'role', role: role});
    return w;
  }

  // The page's size in device pixels.
  function viewport() {
    var dpr = window.devicePixelRatio || 1;
    return [Math.max(1, Math.round(window.innerWidth * dpr)), Math.max(1, Math.round(window.innerHeight * dpr))];
  }

  function sendview() {
    var v = viewport();
    program.postMessage({what: 'view', view: v});
    presenter.postMessage({what: 'view', view: v});
  }

  // What the program's worker says.
  function fromprogram(m) {
    switch (m.what) {
      case 'ready': break;
      case 'configured': configured(m); break;
      case 'status':
        state = m;
        notes();
        holdawake();
        break;
      case 'ended': ended(m.status); break;
      case 'notice': notice(m.text, m.held); break;
      case 'title':
        titled = m.text;
        title();
        break;
      case 'save':
        lumivex.lastscript = m.script;
        save(m.name, m.bytes, m.type);
        lumivex.lastshot = m.name;
        break;
      case 'fullscreen': fullscreen(); break;
      case 'record': record(); break;
      case 'askend': askend(true); break;
      case 'transcript':
        if (waiting[m.id]) waiting[m.id](m.text);
        delete waiting[m.id];
        break;
      case 'failed': failed(m.text); break;
    }
  }

  function frompresenter(m) {
    if (m.what === 'draw') {
      draw(m);
      presenter.postMessage({what: 'drawn', buf: m.buf}, [m.buf]);
    } else if (m.what === 'failed') {
      failed(m.text);
    }
  }

  function fromrecorder(m) {
    if (m.what === 'recordended') {
      if (recording === 1) record();
    } else if (m.what === 'recorded') {
      recorded(m);
    } else if (m.what === 'failed') {
      notice('recording failed: ' + m.text, 0);
      recording = 0;
      recorder.terminate();
      recorder = null;
      recorderui();
    }
  }

  // The settings were read: the page starts, or says why it cannot.
  function configured(m) {
    if (!m.ok) {
      panelText.textContent = lastnotice;
      noticeEl.hidden = true;
      againBtn.hidden = true;
      panelEl.hidden = false;
      document.body.classList.add('over');
      return;
    }
    guarded = !!m.guarded;
    takes = m.keys;
    presenter.postMessage({what: 'configure', guarded: guarded});
    if (!guarded) {
      $('cautiontext').textContent = 'Photosensitivity warning: the flash guard is off, so this page may flash ' +
        'more than three times a second, which can trigger seizures in people with photosensitive epilepsy.';
    }
    sendview();
    lumivex.ready = true;
    requestAnimationFrame(frame);
    start();
  }

  // Every animation frame: both workers are told it has begun (the program
  // when, by the page's own clock): the program, paced, wakes and grants
  // what is due, at max counts the frame's time from then; the presenter
  // shows what is new.
  function frame(t) {
    requestAnimationFrame(frame);
    program.postMessage({what: 'tick', interval: t - last, at: performance.timeOrigin + t});
    presenter.postMessage({what: 'tick', interval: t - last});
    last = t;
  }

  // ---- Drawing -----------------------------------------------------------------

  // The screen grid (w x h bytes R, G, B, A) sharply at cw x ch device
  // pixels at (x, y): nearest neighbour to mw x mh (a whole multiple of the
  // mode's pixels), then smooth.
  function draw(m) {
    var dpr = window.devicePixelRatio || 1;
    var place = [m.x, m.y, m.cw, m.ch, dpr].join();
    if (place !== placed) {  // the page's layout only when the picture moves
      placed = place;
      canvas.width = m.cw;
      canvas.height = m.ch;
      var box = {left: m.x / dpr, top: m.y / dpr, width: m.cw / dpr, height: m.ch / dpr};
      canvas.style.left = box.left + 'px';
      canvas.style.top = box.top + 'px';
      canvas.style.width = box.width + 'px';
      canvas.style.height = box.height + 'px';
      noticeEl.style.left = (box.left + 8) + 'px';
      noticeEl.style.top = (box.top + 8) + 'px';
      recEl.style.right = (window.innerWidth - box.left - box.width + 8) + 'px';
      recEl.style.top = (box.top + 8) + 'px';
      document.documentElement.style.setProperty('--picture-top', box.top + 'px');
      document.documentElement.style.setProperty('--picture-bottom', (box.top + box.height) + 'px');
      document.documentElement.style.setProperty('--picture-left', box.left + 'px');
      document.documentElement.style.setProperty('--picture-right', (box.left + box.width) + 'px');
      // room beside the picture for two columns of buttons 48 pixels wide?
      document.body.classList.toggle('narrow', box.left < 2 * 48 + 6 + 16 && box.top < 104 + 16);
      document.documentElement.style.setProperty('--bar-left', barEl.getBoundingClientRect().left + 'px');
    }
    if (!image || image.width !== m.w || image.height !== m.h) {
      src.width = m.w;
      src.height = m.h;
      image = new ImageData(m.w, m.h);
    }
    image.data.set(new Uint8Array(m.buf));
    srcctx.putImageData(image, 0, 0);
    lumivex.drawn++;
    if (m.fresh) lumivex.fresh++;
    if (m.mw === m.cw && m.mh === m.ch) {  // an integer multiple: nearest alone
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(src, 0, 0, m.cw, m.ch);
      return;
    }
    if (mid.width !== m.mw || mid.height !== m.mh) {
      mid.width = m.mw;
      mid.height = m.mh;
    }
    midctx.imageSmoothingEnabled = false;
    midctx.drawImage(src, 0, 0, mid.width, mid.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'low';  // linear
    ctx.drawImage(mid, 0, 0, m.cw, m.ch);
  }

  // ---- What the page says and does ------------------------------------------------

  function title() { document.title = titled + (recording === 1 ? ' - recording' : ''); }

  // Text over the picture's top left corner for two seconds (or until the
  // next one, held), never in the frame.
  function notice(text, held) {
    lastnotice = text;
    noticeEl.textContent = text;
    noticeEl.hidden = false;
    clearTimeout(noticeTimer);
    if (!held) noticeTimer = setTimeout(function() { noticeEl.hidden = true; }, 2000);
  }

  // The keys (the buttons on a touch screen), over the picture (F1, ?, the
  // Help button); never in the frame.
  function help(shown) {
    helpEl.hidden = !shown;
    lumivex.helping = shown;
  }

  function ended(status) {
    running = false;
    lumivex.ended = status;
    if (recording === 1) record();  // a recording is finished, as the window finishes one at its end
    askend(false);
    notes();
    panelText.textContent = status === 130 ? 'lumivex was ended at once (Ctrl+C or Ctrl+Break).'
                                           : 'lumivex has ended.';
    panelEl.hidden = false;
    document.body.classList.add('over');
    canvas.style.visibility = 'hidden';
    holdawake();
    againBtn.focus();
  }

  function failed(what) {
    running = false;
    if (!panelEl) return;
    panelText.textContent = 'lumivex stopped: ' + what;
    againBtn.hidden = true;
    panelEl.hidden = false;
    document.body.classList.add('over');
    if (canvas) canvas.style.visibility = 'hidden';
  }

  function save(name, bytes, type) {
    var url = URL.createObjectURL(new Blob([bytes], {type: type}));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 10000);
  }

  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function() {});
      return;
    }
    if (!stage.requestFullscreen) return;
    stage.requestFullscreen().then(function() {
      // Esc then reaches the program; holding it leaves full screen.
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(function() {});
    }).catch(function() {});
  }

  // The screen kept on while a display runs full screen (a phone would dim
  // and lock in a minute), and let go when it leaves either; the browser
  // lets it go by itself while the page is hidden, so it is asked for again
  // when the page is shown.
  function holdawake() {
    wanted = running && state.mode === 19 && !!document.fullscreenElement && document.visibilityState === 'visible';
    if (wanted && !wakelock && navigator.wakeLock) {
      wakelock = 'asking';
      navigator.wakeLock.request('screen').then(function(lock) {
        wakelock = lock;
        lumivex.awake = true;
        lock.addEventListener('release', function() {
          if (wakelock === lock) wakelock = null;
          lumivex.awake = false;
          holdawake();
        });
        if (!wanted) holdawake();
      }, function() {
        wakelock = null;
      });
    } else if (!wanted && wakelock && wakelock !== 'asking') {
      var lock = wakelock;
      wakelock = null;
      lumivex.awake = false;
      lock.release().catch(function() {});
    }
  }

  function stamp() {
    var d = new Date();
    function two(n) { return (n < 10 ? '0' : '') + n; }
    return 'lumivex-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // Starts a recording of what the page shows, or stops the one running:
  // the presenter hands each picture it presents to a worker of the
  // recording's own, which writes the GIF (record.cpp) and gives it back.
  function record() {
    if (recording === 2) return;  // the last one is still being finished
    if (recording === 1) {
      recording = 2;
      presenter.postMessage({what: 'recordstop'});
      notice('finishing the recording', 0);
      recorderui();
      return;
    }
    if (!running) return;
    recorder = newworker('record', fromrecorder);
    var ch = new MessageChannel();
    recorder.postMessage({what: 'open', guarded: guarded, port: ch.port1}, [ch.port1]);
    presenter.postMessage({what: 'record', port: ch.port2}, [ch.port2]);
    recording = 1;
    recname = stamp() + '.gif';
    notice('recording: Ctrl+Shift+F8 or the Stop button stops', 0);
    recorderui();
  }

  function recorded(m) {
    recorder.terminate();
    recorder = null;
    recording = 0;
    if (m.bytes) {
      save(recname, m.bytes, 'image/gif');
      lumivex.lastrecording = recname;
      var said = 'saved ' + recname + ' (' + m.frames + ' frames';
      if (m.dropped) said += ', ' + m.dropped + ' dropped: the encoder fell behind';
      if (m.full) said += '; it had reached the most a recording may hold';
      notice(said + ')', 0);
    } else {
      notice('recording failed: ' + m.error, 0);
    }
    recorderui();
  }

  function recorderui() {
    recEl.hidden = recording !== 1;
    recordBtn.textContent = recording === 1 ? 'Stop' : 'Record';
    recordBtn.setAttribute('aria-pressed', recording === 1 ? 'true' : 'false');
    lumivex.recording = recording;
    title();
  }

  // What shows with the menu: the line on flashing (in a display it would
  // cover the picture), and on a touch screen the displays' buttons.
  function notes() {
    var menu = running && !still && state.mode !== 19;
    cautionEl.hidden = !menu;
    choicesEl.classList.toggle('menu', menu && state.mode === 14 && !state.still);
  }

  // A tap on "(0) Exit program" (or the page told so) asks first: on a
  // phone a finger slips from "(1)" to the line above it.
  function askend(shown) {
    askEl.hidden = !shown;
    lumivex.asking = shown;
    if (shown) $('endyes').focus();
  }

  // A run from power-on, held still on the menu when the browser asks for
  // reduced motion and the motion has not been started here before.
  function start() {
    var reduce = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    var started = false;
    try {
      started = window.localStorage.getItem('lumivex-motion') === 'on';
    } catch (e) {
      started = false;  // no storage here (some browsers' pages from a file): held every time
    }
    still = reduce && !started;
    stillEl.hidden = !still;
    lumivex.ended = null;
    panelEl.hidden = true;
    document.body.classList.remove('over');
    canvas.style.visibility = 'visible';
    running = true;
    notes();
    if (still) $('startmotion').focus();
    else canvas.focus();
    program.postMessage({what: 'run', still: still});
  }

  function startmotion() {
    try {
      window.localStorage.setItem('lumivex-motion', 'on');
    } catch (e) {
      // not kept: the next visit is held again
    }
    stillEl.hidden = true;
    still = false;
    notes();
    program.postMessage({what: 'motion'});
    canvas.focus();
  }

  // ---- Input ---------------------------------------------------------------------

  function mods(e) {
    var altgr = e.getModifierState && e.getModifierState('AltGraph');
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey && !altgr ? 2 : 0) | (e.altKey && !altgr ? 4 : 0) | (e.metaKey ? 8 : 0);
  }

  // Whether the page takes a key while a run goes on (the program says
  // which it does when it starts: lv_takes); the others are the browser's.
  function taken(key, m) {
    return takes !== null && (key.length === 1 ? takes.chars[m].indexOf(key) >= 0 : takes.names[m].indexOf(key) >= 0);
  }

  function hostkey(key, m) { program.postMessage({what: 'key', key: key, mods: m, repeat: 0}); }

  function onkey(e) {
    if (!running) return;
    var m = mods(e), t = e.target;
    // A control's own keys: Tab moves between them, Enter and Space press one.
    if (e.key === 'Tab' && !(m & 14)) return;
    if (t !== canvas && t !== document.body && t !== stage && (e.key === 'Enter' || e.key === ' ') && !(m & 14)) return;
    if (lumivex.asking) {
      if (e.key === 'Escape') askend(false);
      return;
    }
    var helpkey = (e.key === 'F1' && !(m & 15)) || (e.key === '?' && !(m & 14));
    if (lumivex.helping) {
      // F1 or ? again hides the help, and so does any other key, which is
      // then not typed; the page's own keys (all with Ctrl or Alt) act and
      // leave it shown.
      if (helpkey || !(m & 6)) {
        e.preventDefault();
        if (!e.repeat) help(false);
        return;
      }
    } else if (helpkey) {
      e.preventDefault();
      help(true);
      return;
    }
    if (!taken(e.key, m)) return;
    e.preventDefault();
    program.postMessage({what: 'key', key: e.key, mods: m, repeat: e.repeat ? 1 : 0});
  }

  // A tap or a click on the picture or beside it: what a person would type
  // for what is under it (the host says what), or the help hidden. A touch
  // screen shows the buttons from then on.
  function onpointer(e) {
    if (e.pointerType === 'touch') document.body.classList.add('touch');
    if (e.target !== canvas && e.target !== stage && e.target !== helpEl && !helpEl.contains(e.target)) return;
    if (!still) canvas.focus();
    if (!running || (e.pointerType === 'mouse' && e.button !== 0)) return;
    e.preventDefault();
    if (lumivex.helping) {
      help(false);
      return;
    }
    var dpr = window.devicePixelRatio || 1;
    program.postMessage({what: 'pointer', x: Math.round(e.clientX * dpr), y: Math.round(e.clientY * dpr),
                         ask: e.pointerType === 'mouse' ? 0 : 1});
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

  // A button's action; clicked or tapped (not pressed from the keyboard,
  // which keeps the focus where it is), the canvas has the keys again.
  function button(id, f) {
    $(id).addEventListener('click', function(e) {
      f();
      if (e.detail > 0 && !still && !lumivex.asking && !lumivex.guardinfo) canvas.focus();
    });
  }

  function init() {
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
    recEl = $('rec');
    recordBtn = $('record');
    choicesEl = $('choices');
    askEl = $('askend');
    stillEl = $('still');
    cautionEl = $('caution');
    guardEl = $('guardinfo');
    $('noscript').hidden = true;
    $('noscript').style.display = 'none';
    if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) document.body.classList.add('touch');
    window.addEventListener('keydown', onkey);
    window.addEventListener('resize', function() { if (program) sendview(); });
    document.addEventListener('visibilitychange', function() {
      if (document.visibilityState === 'visible' && program) {
        program.postMessage({what: 'shown'});
        presenter.postMessage({what: 'view', view: viewport()});
      }
      holdawake();
    });
    document.addEventListener('fullscreenchange', holdawake);
    stage.addEventListener('pointerdown', onpointer);
    // no menu of the browser's on a long press or a right click over the picture
    stage.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    document.addEventListener('mousemove', showbar);
    button('fullscreen', fullscreen);
    button('shot', function() { if (running) program.postMessage({what: 'shot'}); });
    button('record', function() { if (running || recording) record(); });
    button('slower', function() { if (running) hostkey('F9', 2); });
    button('faster', function() { if (running) hostkey('F10', 2); });
    button('helpbutton', function() { help(!lumivex.helping); });
    button('endyes', function() {
      askend(false);
      if (running) program.postMessage({what: 'choose', choice: 0});
    });
    button('endno', function() { askend(false); });
    button('startmotion', startmotion);
    Array.prototype.forEach.call(choicesEl.querySelectorAll('button'), function(b) {
      button(b.id, function() { if (running) program.postMessage({what: 'choose', choice: Number(b.dataset.choice)}); });
    });
    $('guardlink').addEventListener('click', function(e) {
      e.preventDefault();
      guardEl.hidden = false;
      lumivex.guardinfo = true;
      $('guardclose').focus();
    });
    button('guardclose', function() {
      guardEl.hidden = true;
      lumivex.guardinfo = false;
    });
    againBtn.addEventListener('click', start);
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
    try {
      program = newworker('program', fromprogram);
      presenter = newworker('present', frompresenter);
    } catch (e) {
      failed('it could not start its workers: ' + e);
      return;
    }
    var ch = new MessageChannel();
    program.postMessage({what: 'peer', port: ch.port1}, [ch.port1]);
    presenter.postMessage({what: 'peer', port: ch.port2}, [ch.port2]);
    program.postMessage({what: 'configure', query: location.search.slice(1)});
  }

  // What the page has done, for people at the console and for the tests.
  window.lumivex = {
    ready: false,        // the program is loaded and configured
    ended: null,         // the status of the run that ended, or null while one runs
    lastshot: null,      // the name of the last screenshot saved
    lastscript: null,    // the run as a replay script up to that screenshot
    lastrecording: null, // the name of the last recording saved
    recording: 0,        // 1 while a recording runs, 2 while it is being finished
    helping: false,      // the help is shown
    asking: false,       // the page asks whether to end
    guardinfo: false,    // what the flash guard does is shown
    awake: false,        // the screen is kept on (a wake lock is held)
    drawn: 0,            // pictures drawn
    fresh: 0,            // of them, pictures of a frame newly handed over
    paused: function() { return state.paused; },
    still: function() { return state.still; },
    passes: function() { return state.passes; },
    frames: function() { return lumivex.drawn; },
    speed: function() { return state.speed; },
    mode: function() { return lumivex.ready ? state.mode : -1; },
    // ms a frame takes to hand over, and the refresh's period, as the pace at max sees them
    showing: function() { return state.showing; },
    period: function() { return state.period; },
    // the run as a replay script up to now (a promise)
    transcript: function() {
      return new Promise(function(resolve) {
        var id = ++asked;
        waiting[id] = resolve;
        program.postMessage({what: 'transcript', id: id});
      });
    },
  };

  // load.js puts this script in after the document may have been read whole.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
