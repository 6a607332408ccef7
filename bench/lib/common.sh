# Shared by the load benchmark scripts beside the program (bench/*/run); sourced, not run.
# After bench_setup: $repo, $build, $work (removed at exit), the private MariaDB of .db/bench
# started (stopped at exit) with its settings from .db/bench/env and sql() as its root client.

# bench_setup NAME TOOLS... TARGETS... ("--" between the two lists): checks the tools, makes
# sure the build is a plain Release build and builds the targets.
bench_setup() {
  local name=$1; shift
  local tools=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do tools+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build=${OW_BUILD_DIR:-$repo/build}
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run: $tool is missing (scripts/install-deps)" >&2; exit 1; }
  done
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  local buildType
  buildType=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$buildType" != "Release" ] || grep -q '^OW_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "run: $build is no plain Release build; the numbers need one (set OW_BUILD_DIR)" >&2
    exit 1
  fi
  cmake --build "$build" --target "${targets[@]}" >/dev/null

  work=$(mktemp -d "${TMPDIR:-/tmp}/ow-$name-XXXXXX")
  dbDir="$repo/.db/bench"
  programPid=""
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM

  "$repo/scripts/private-db" start "$dbDir" >/dev/null
  # shellcheck disable=SC1091
  . "$dbDir/env"
  dbHost=${OW_DB_SERVER%:*}
  dbPort=${OW_DB_SERVER##*:}
  # The bare loops hold as many connections as they have threads, beyond the default limit.
  sql -e "SET GLOBAL max_connections = 1024"
}

sql() { mariadb --protocol=TCP -h "$dbHost" -P "$dbPort" -u "$OW_DB_ROOT_USER" -p"$OW_DB_ROOT_PASSWORD" "$@"; }

# make_bench_user: the active user "bench" with the password "bench", whom the Login runs use.
make_bench_user() {
  sql "$OW_DB_DATABASE" -e "INSERT INTO users (USER_ID, USER_NAME, PASSWORD, NAME, STATUS, PERSPECTIVE_ID, EMAIL, QB_ID, ACCESS_TYPE)
    VALUES (900001, 'bench', UPPER(SHA2(CONCAT('Bench User', 'bench'), 512)), 'Bench User', 'ACTIVE', 1,
            'bench@example.com', 'QB-1', 'user')
    ON DUPLICATE KEY UPDATE USER_NAME = VALUES(USER_NAME), PASSWORD = VALUES(PASSWORD), STATUS = 'ACTIVE'"
}

# make_project PROJECT PREFIX ROWS: the rows of a benchmark project, made once and kept in
# .db/bench: item ids PREFIX and six digits, four items to a task, texts of the lengths the demo
# has, a third of the optional columns NULL.
make_project() {
  local project=$1 prefix=$2 rows=$3 have
  have=$(sql -N "$OW_DB_DATABASE" -e "SELECT COUNT(*) FROM task_items WHERE PROJECT_ID = '$project'")
  [ "$have" != "$rows" ] || return 0
  sql "$OW_DB_DATABASE" -e "DELETE FROM task_items WHERE PROJECT_ID = '$project';
    INSERT INTO task_items SELECT
      CONCAT('$prefix', LPAD(seq, 6, '0')), CONCAT('$prefix', 'T', LPAD(CEIL(seq / 4), 5, '0')), '$project',
      'Web client', CONCAT('1.0.', seq % 10), DATE'2024-01-01' + INTERVAL (seq % 365) DAY, 'Demo User',
      IF(seq % 3 = 0, NULL, 'Demo User'), ELT(1 + seq % 3, 'Open', 'In progress', 'Fixed'),
      IF(seq % 2 = 0, NULL, DATE'2024-01-08' + INTERVAL (seq % 365) DAY), IF(seq % 3 = 2, '1.0.4', NULL),
      'Task list', CONCAT('Row ', seq, ': saving a row with an empty status date keeps the old date.'),
      IF(seq % 4 = 0, NULL, 'Reproduced on two browsers.')
    FROM seq_1_to_$rows"
}

bench_cleanup() {
  stop_program
  local pid
  for pid in ${otherPids:-}; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$repo/scripts/private-db" stop "$dbDir" >/dev/null 2>&1 || true
  rm -rf "$work"
}

# Below the range of the system's ephemeral ports, where the load's own client sockets live.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# The program as a user runs it: its own folder (programDir, default $work), default log
# thresholds, both settings files pointing at the application account. With programScheme=https
# it serves TLS with programCertificate and programKey. $programConfig (JSON members, each
# followed by ", ") and $programSettings (lines of VontrelServer.ini) add to the defaults. Sets
# $port and $programPid.
# A port taken between the check and the start is tried again with another.
start_program() {
  local attempt dir=${programDir:-$work}
  for attempt in 1 2 3 4 5; do
    try_start_program && return
    grep -q 'Address already in use' "$dir/program.err" || break
  done
  echo "run: the program did not start:" >&2; cat "$dir/program.err" >&2; exit 1
}

try_start_program() {
  local dir=${programDir:-$work} scheme=${programScheme:-http} tls=""
  port=$(free_port)
  mkdir -p "$dir"
  cp "$build/OrdanawebServer" "$dir/"
  [ "$scheme" = http ] ||
    tls=$(printf ', "tlsCertificateFile": "%s", "tlsPrivateKeyFile": "%s"' "$programCertificate" "$programKey")
  printf '{%s"url": "%s://localhost:%s/Vontrel/"%s}\n' "${programConfig:-}" "$scheme" "$port" "$tls" >"$dir/OrdanawebServer.json"
  for ini in VontrelServer.ini OrdanawebServer.ini; do
    printf '[Database]\nServer=%s\nDatabase=%s\nUsername=%s\nPassword=%s\n' \
      "$OW_DB_SERVER" "$OW_DB_DATABASE" "$OW_DB_APP_USER" "$OW_DB_APP_PASSWORD" >"$dir/$ini"
  done
  [ -z "${programSettings:-}" ] || printf '%s\n' "$programSettings" >>"$dir/VontrelServer.ini"
  "$dir/OrdanawebServer" --headless >"$dir/program.out" 2>"$dir/program.err" &
  programPid=$!
  local deadline=$((SECONDS + 20))
  until grep -qs '^ApiServer started at' "$dir/program.out"; do
    if ! kill -0 "$programPid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      stop_program
      return 1
    fi
    sleep 0.05
  done
}

# A self-signed EC P-256 certificate for localhost and 127.0.0.1 in DIR (server.crt, server.key).
make_certificate() {
  mkdir -p "$1"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$1/server.key" -out "$1/server.crt" 2>/dev/null
  chmod 600 "$1/server.key"
}

stop_program() {
  if [ -n "${programPid:-}" ]; then
    kill -TERM "$programPid" 2>/dev/null || true
    wait "$programPid" 2>/dev/null || true
    programPid=""
  fi
}

failed=0
field() {  # line name: the value of name=... in a result line
  sed -n "s/.*$2=\([^ ]*\).*/\1/p" <<<"$1"
}
note_errors() {  # label line
  local errors
  errors=$(field "$2" errors)
  if [ "${errors:-1}" != 0 ]; then
    echo "run: $1 saw errors: $2" >&2
    failed=1
  fi
}
median() {  # numbers...: the middle one
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ratio() {  # a b: a / b with two decimals
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}
# On a shared virtual machine the host's other guests move every rate; the share of time the host
# took from this one says how far a row can be trusted.
host_ticks() {  # all CPU time of the machine so far and the part of it the host stole, in ticks
  awk '/^cpu / { print $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9, $9 }' /proc/stat
}
steal_percent() {  # "ticks steal" before, "ticks steal" after: the stolen share between, in %
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); t = y[1] - x[1]
    printf "%.0f", (t > 0 ? 100 * (y[2] - x[2]) / t : 0) }'
}

# One line of the throughput and the compare tables: connections, rate, p50 and p99 of each
# side, their ratio and the host's steal.
table_line() {
  printf '%11s | %10s %8s %8s | %10s %8s %8s | %6s | %6s\n' "$@"
}

# The table of a throughput comparison: throughput_header OURS_LABEL, then one throughput_row per
# concurrency.
throughput_header() {
  compare_header "$1" bare
}

# throughput_row CONNECTIONS WRK_THREADS SCRIPT URL BARE...: wrk with SCRIPT on URL, after a
# second of warm-up, and the bare loop BARE (its last two arguments, the number of threads and the
# seconds, are added) alternated $rounds times, $seconds each; prints the medians.
throughput_row() {
  local connections=$1 threads=$2 script=$3 url=$4 line
  shift 4
  [ "$threads" -le "$connections" ] || threads=$connections
  local oursRps=() oursP50=() oursP99=() bareRps=() bareP50=() bareP99=() ticks
  ticks=$(host_ticks)
  for _ in $(seq "$rounds"); do
    wrk -t"$threads" -c"$connections" -d1s -s "$script" "$url" >/dev/null
    line=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" -s "$script" "$url" | grep '^rps=')
    note_errors "wrk with $connections connections" "$line"
    oursRps+=("$(field "$line" rps)"); oursP50+=("$(field "$line" p50_ms)"); oursP99+=("$(field "$line" p99_ms)")

    "$@" "$connections" 1 >/dev/null || true
    line=$("$@" "$connections" "$seconds" || true)
    note_errors "bare loop with $connections connections" "$line"
    bareRps+=("$(field "$line" rps)"); bareP50+=("$(field "$line" p50_ms)"); bareP99+=("$(field "$line" p99_ms)")
  done
  local ours theirs
  ours=$(median "${oursRps[@]}")
  theirs=$(median "${bareRps[@]}")
  table_line "$connections" "$ours" "$(median "${oursP50[@]}")" "$(median "${oursP99[@]}")" "$theirs" \
    "$(median "${bareP50[@]}")" "$(median "${bareP99[@]}")" "$(ratio "$ours" "$theirs")" \
    "$(steal_percent "$ticks" "$(host_ticks)")"
}

# The table of two wrk runs side by side: compare_header LABEL_A LABEL_B, then one compare_row
# per concurrency.
compare_header() {
  table_line connections "$1/s" "p50 ms" "p99 ms" "$2/s" "p50 ms" "p99 ms" ratio steal%
}

# compare_row CONNECTIONS WRK_THREADS SCRIPT URL_A URL_B: wrk with SCRIPT on both, alternated
# $rounds times after a second of warm-up each; prints the medians and A / B.
compare_row() {
  local connections=$1 threads=$2 script=$3 line url i
  local urls=("$4" "$5")
  [ "$threads" -le "$connections" ] || threads=$connections
  local rps0=() p500=() p990=() rps1=() p501=() p991=() ticks
  ticks=$(host_ticks)
  for _ in $(seq "$rounds"); do
    for i in 0 1; do
      url=${urls[$i]}
      wrk -t"$threads" -c"$connections" -d1s -s "$script" "$url" >/dev/null
      line=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" -s "$script" "$url" | grep '^rps=')
      note_errors "wrk on $url with $connections connections" "$line"
      if [ "$i" = 0 ]; then
        rps0+=("$(field "$line" rps)"); p500+=("$(field "$line" p50_ms)"); p990+=("$(field "$line" p99_ms)")
      else
        rps1+=("$(field "$line" rps)"); p501+=("$(field "$line" p50_ms)"); p991+=("$(field "$line" p99_ms)")
      fi
    done
  done
  local a b
  a=$(median "${rps0[@]}")
  b=$(median "${rps1[@]}")
  table_line "$connections" "$a" "$(median "${p500[@]}")" \
    "$(median "${p990[@]}")" "$b" "$(median "${p501[@]}")" "$(median "${p991[@]}")" "$(ratio "$a" "$b")" \
    "$(steal_percent "$ticks" "$(host_ticks)")"
}
