// The workers' script: from here to hosts/web/worker-end.js, emscripten's
// code with the program's WebAssembly in it and hosts/web/worker.js, all as
// one function, whose own text the page makes each of its workers of
// (hosts/web/page.js). The page itself never calls it.
function lumivexWorkerScript() {
