-- wrk script: POST Login with the benchmark user; counts answers other than 200 and prints one
-- line in the form of the bare loop: "rps=... p50_ms=... p99_ms=... errors=...".
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = string.format('{"user": "%s", "password": "%s"}', os.getenv("OW_BENCH_USER") or "bench",
                         os.getenv("OW_BENCH_PASSWORD") or "bench")

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  failed = 0
end

function response(status, headers, body)
  if status ~= 200 then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write +
                 summary.errors.status + summary.errors.timeout
  for _, thread in ipairs(threads) do
    errors = errors + thread:get("failed")
  end
  io.write(string.format("rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%d\n",
                         summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000, errors))
end
