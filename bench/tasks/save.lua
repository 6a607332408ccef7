-- wrk script: POST SaveTaskRow for a random row among OW_BENCH_ROWS ids of the form
-- OW_BENCH_PREFIX and six digits, with the values that the bare update loop writes.
local token = os.getenv("OW_BENCH_TOKEN") or ""
local prefix = os.getenv("OW_BENCH_PREFIX") or "c"
local rows = tonumber(os.getenv("OW_BENCH_ROWS") or "10000")
local headers = {["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json"}
local body = '{"taskItemId": "%s", "taskId": "x", "projectId": "x", "application": "Web client", ' ..
             '"version": "1.0.3", "taskDate": "2024-03-05", "reportedBy": "Demo User", ' ..
             '"assignedTo": "Demo User", "status": "Open", "statusDate": "2024-03-12", ' ..
             '"fixedVersion": "1.0.4", "formSection": "Task list", ' ..
             '"issue": "Saving a row keeps the old date when the new one is empty.", ' ..
             '"notes": "Checked by the benchmark."}'

function request()
  local id = string.format("%s%06d", prefix, math.random(1, rows))
  return wrk.format("POST", nil, headers, string.format(body, id))
end

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "../lib/report.lua")
