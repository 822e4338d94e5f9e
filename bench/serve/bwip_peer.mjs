// The peer of the load test: bwip-js's own HTTP request handler on node,
// one worker process per core (node's cluster), on loopback.
//
//   node bwip_peer.mjs PORT WORKERS
//
// Requests: /?bcid=azteccode&text=...&scale=N (the handler's own format).
import cluster from "node:cluster";
import http from "node:http";
import bwipjs from "bwip-js";

const port = Number(process.argv[2] || 3030);
const workers = Number(process.argv[3] || 1);

if (cluster.isPrimary) {
  for (let i = 0; i < workers; i++) cluster.fork();
  let ready = 0;
  cluster.on("listening", () => {
    if (++ready === workers) console.log(`bwip-js ${bwipjs.BWIPJS_VERSION} listening on http://127.0.0.1:${port}/ (${workers} workers)`);
  });
  const stop = () => {
    for (const w of Object.values(cluster.workers)) w.kill("SIGTERM");
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
} else {
  http
    .createServer((req, res) => {
      if (req.url.indexOf("/?bcid=") !== 0) {
        res.writeHead(404, { "Content-Type": "text/plain" });
        res.end("unknown request\n");
      } else {
        bwipjs.request(req, res);
      }
    })
    .listen(port, "127.0.0.1");
}
