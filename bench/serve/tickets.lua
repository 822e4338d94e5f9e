-- wrk: PNG tickets with a different number in every request, so that no
-- cache answers in place of the encoder.  Each thread numbers its own.
--
--   BENCH_PEER=kestrin (default): GET /aztec?data=...&module=4&margin=8
--   BENCH_PEER=bwip:              GET /?bcid=azteccode&text=...&scale=4
-- At the end one line: "RESULT rps p50_ms p99_ms errors".
local peer = os.getenv("BENCH_PEER") or "kestrin"
local counter = 0
local threads = {}

function setup(thread)
  thread:set("id", tostring(#threads + 1))
  table.insert(threads, thread)
end

function init(args)
  base = tonumber(id) * 100000000
end

request = function()
  counter = counter + 1
  local ticket = string.format("TICKET%%20%010d%%20ROW%%207%%20SEAT%%2012", base + counter)
  if peer == "bwip" then
    return wrk.format("GET", "/?bcid=azteccode&scale=4&text=" .. ticket)
  end
  return wrk.format("GET", "/aztec?module=4&margin=8&data=" .. ticket)
end

function done(summary, latency, requests)
  local e = summary.errors
  local errors = e.connect + e.read + e.write + e.timeout + e.status
  local seconds = summary.duration / 1e6
  io.write(string.format("RESULT %.0f %.2f %.2f %d\n", summary.requests / seconds,
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000, errors))
end
