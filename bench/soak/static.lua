-- wrk script: GET the files named in OW_SOAK_FILES (paths below the URL's, separated by blanks)
-- in turn.
local files = {}
for file in (os.getenv("OW_SOAK_FILES") or ""):gmatch("%S+") do
  table.insert(files, file)
end
local turn = 0

function request()
  turn = turn % #files + 1
  return wrk.format("GET", wrk.path .. files[turn])
end

dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "../lib/report.lua")
