-- wrk script of the soak benchmark: runs the script of one kind of request named by
-- OW_SOAK_SCRIPT (the other benchmarks' scripts, or static.lua beside this one), counts the
-- requests it sends, so that the server's log can be held against them, and stops each thread
-- after OW_SOAK_MAX_REQUESTS. Prints one line:
-- "sent=... requests=... rps=... unexpected=... socket_errors=... p99_ms=..." (unexpected: answers
-- other than 200; socket_errors: connect, read, write and time-out errors).
dofile(os.getenv("OW_SOAK_SCRIPT"))

local limit = tonumber(os.getenv("OW_SOAK_MAX_REQUESTS") or "0")
local soakThreads = {}
local kindSetup, kindInit, kindRequest = setup, init, request

function setup(thread)
  table.insert(soakThreads, thread)
  kindSetup(thread)
end

function init(args)
  sent = 0
  kindInit(args)
end

function request()
  sent = sent + 1
  if kindRequest then
    return kindRequest()
  end
  return wrk.format()
end

-- Every answer counts here, large ones too: the limit needs them.
function response(status, headers, body)
  count_answer(status)
  if limit > 0 and sent >= limit then
    wrk.thread:stop()
  end
end

function done(summary, latency, requests)
  local sentAll, unexpected = 0, 0
  for _, thread in ipairs(soakThreads) do
    sentAll = sentAll + thread:get("sent")
    unexpected = unexpected + thread:get("failed")
  end
  -- wrk calls request() once on its first thread to see what it returns, and never sends that.
  sentAll = sentAll - 1
  local errors = summary.errors
  io.write(string.format("sent=%d requests=%d rps=%.1f unexpected=%d socket_errors=%d p99_ms=%.3f\n", sentAll,
                         summary.requests, summary.requests / (summary.duration / 1e6), unexpected,
                         errors.connect + errors.read + errors.write + errors.timeout,
                         latency:percentile(99) / 1000))
end
