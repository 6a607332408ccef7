-- wrk script: POST Login with the benchmark user.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = string.format('{"user": "%s", "password": "%s"}', os.getenv("OW_BENCH_USER") or "bench",
                         os.getenv("OW_BENCH_PASSWORD") or "bench")

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "../lib/report.lua")
