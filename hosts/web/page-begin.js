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
//
// It is one function, from here to hosts/web/page-end.js, in a file a
// concern: page.js (what the page keeps, its workers and what they say,
// the drawing, the start, window.lumivex), page-says.js (what the page
// says and does) and page-input.js (the keyboard, taps, clicks and the
// buttons), in that order in lumivex.js (hosts/web/CMakeLists.txt).
(function() {
  'use strict';
