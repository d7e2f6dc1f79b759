// The page's own part: what it keeps, its workers and what they say, the
// drawing, the start (init) and window.lumivex (one function from
// hosts/web/page-begin.js to page-end.js).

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
