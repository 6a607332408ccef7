-- The reporting part of the wrk scripts of the load benchmarks, loaded by each of them: counts
-- answers other than 200 (for large answers those of 400 and above, see below) and prints one
-- line in the form of the bare loops,
-- "rps=... p50_ms=... p99_ms=... errors=... bytes=... error_kinds=..." (bytes: per answer,
-- headers included; error_kinds: "none", or each kind seen with its count, as "timeout:1").
local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("number", #threads)
end

function init(args)
  failed = 0
  math.randomseed(os.time() * 1000 + number)
end

-- Also called by the soak script, which keeps its own response().
function count_answer(status)
  if status ~= 200 then
    failed = failed + 1
  end
end

-- A script whose answers are large sets OW_REPORT_LARGE_ANSWERS before loading this file. A
-- response() function makes wrk copy every answer's body into Lua: for answers of 800 KB at 256
-- connections that made wrk itself the bottleneck, with a tail past its 2 s time-out. Such a
-- script counts what wrk counts itself: answers of 400 and above, which every failure of these
-- services is.
if not OW_REPORT_LARGE_ANSWERS then
  function response(status, headers, body)
    count_answer(status)
  end
end

-- The kinds tell a refused connection, a cut answer, a failed one and one slower than wrk's
-- time-out (2 s) apart.
function done(summary, latency, requests)
  local failed = 0
  for _, thread in ipairs(threads) do
    failed = failed + thread:get("failed")
  end
  -- wrk counts the answers of 400 and above as "status" itself; "other" is the rest that was not 200.
  local other = math.max(failed - summary.errors.status, 0)
  local counts = {{"connect", summary.errors.connect}, {"read", summary.errors.read},
                  {"write", summary.errors.write}, {"status", summary.errors.status},
                  {"timeout", summary.errors.timeout}, {"other", other}}
  local errors, kinds = 0, {}
  for _, count in ipairs(counts) do
    errors = errors + count[2]
    if count[2] > 0 then
      table.insert(kinds, count[1] .. ":" .. count[2])
    end
  end
  io.write(string.format("rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%d bytes=%d error_kinds=%s\n",
                         summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000, errors,
                         summary.requests > 0 and math.floor(summary.bytes / summary.requests) or 0,
                         #kinds > 0 and table.concat(kinds, ",") or "none"))
end
