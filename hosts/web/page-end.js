// The end of the page's function (hosts/web/page-begin.js): the page starts.

  // load.js puts this script in after the document may have been read whole.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
