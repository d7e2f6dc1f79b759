// What the page says and does: the title, the notices, the help, the end
// of a run, downloads, full screen, the wake lock, recordings, the notes
// with the menu, the question before the end, a run's start and the
// motion started (a part of the function from hosts/web/page-begin.js).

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
