-- wrk script: GET GetProjectTasks with the token of OW_BENCH_TOKEN, asking for gzip when
-- OW_BENCH_GZIP is 1.
wrk.headers["Authorization"] = "Bearer " .. (os.getenv("OW_BENCH_TOKEN") or "")
if os.getenv("OW_BENCH_GZIP") == "1" then
  wrk.headers["Accept-Encoding"] = "gzip"
end

OW_REPORT_LARGE_ANSWERS = true
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "../lib/report.lua")
