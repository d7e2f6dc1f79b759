// The page's input: the keyboard, taps and clicks, the bar of buttons and
// what a button does (a part of the function from hosts/web/page-begin.js).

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
