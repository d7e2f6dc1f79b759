}  // lumivexWorkerScript (hosts/web/worker-begin.js)
