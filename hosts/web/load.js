// Loads the page's program: lumivex-simd.js where the browser runs
// WebAssembly SIMD, else lumivex.js, the same program built without it. The
// test is a module of one function that makes a 128-bit vector
// (i32.const 0, i8x16.splat), which only a browser with SIMD accepts.
'use strict';

(function() {
  var simd = false;
  try {
    simd = typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array([
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // the header
      0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // a type: () -> v128
      0x03, 0x02, 0x01, 0x00,                          // one function of it
      0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b]));  // its code
  } catch (e) {
    simd = false;
  }
  var s = document.createElement('script');
  s.src = simd ? 'lumivex-simd.js' : 'lumivex.js';
  // in order, as if it were in the page itself
  s.async = false;
  document.currentScript.parentNode.insertBefore(s, document.currentScript.nextSibling);
})();
