#!/usr/bin/env bash
# The bridge's edge cases through tavimor-cli: the same router and `sql` family the page's
# calls reach. Usage: cli_cases.sh PATH-OF-tavimor-cli
#
# Each scenario runs one tavimor-cli process over a fresh configuration folder; its lines are
#   COMMAND <tab> JSON-ARGUMENTS <tab> EXPECTED-OUTPUT-LINE
# and the outputs are compared line by line, blanks outside JSON strings ignored (number
# spelling is compared exactly: JavaScript's, 2.5 and 1, never 1.0).
set -u
cli="${1:?usage: cli_cases.sh PATH-OF-tavimor-cli}"
failures=0
scenarios=0
folders=()
trap 'rm -rf "${folders[@]}"' EXIT

# Drops whitespace outside JSON strings.
normalize() {
  LC_ALL=C awk '{
    out = ""; instr = 0; esc = 0; n = length($0)
    for (i = 1; i <= n; i++) {
      c = substr($0, i, 1)
      if (instr) {
        out = out c
        if (esc) esc = 0; else if (c == "\\") esc = 1; else if (c == "\"") instr = 0
      } else if (c == " " || c == "\t" || c == "\r") {
        continue
      } else {
        out = out c
        if (c == "\"") instr = 1
      }
    }
    print out
  }'
}

# scenario NAME [SUBPATH]: with SUBPATH the configuration folder is that path inside the fresh
# folder, which also holds a plain file named "blocker".
scenario() {
  local name="$1" sub="${2-}" cmd args expected
  local -a argv=() wanted=()
  while IFS=$'\t' read -r cmd args expected; do
    [ -z "$cmd" ] && continue
    argv+=("$cmd" "$args")
    wanted+=("$expected")
  done
  local dir
  dir="$(mktemp -d)"
  folders+=("$dir")
  local config="$dir"
  if [ -n "$sub" ]; then
    : >"$dir/blocker"
    config="$dir/$sub"
  fi
  local output status
  output="$("$cli" --config-dir "$config" invoke "${argv[@]}" 2>"$dir.stderr")"
  status=$?
  folders+=("$dir.stderr")
  scenarios=$((scenarios + 1))
  local -a got=()
  mapfile -t got < <(printf '%s\n' "$output" | normalize)
  [ -z "$output" ] && got=()
  local ok=1 i
  if [ "$status" -ne 0 ]; then
    echo "FAIL [$name]: tavimor-cli exited $status: $(cat "$dir.stderr")"
    ok=0
  fi
  if [ "${#got[@]}" -ne "${#wanted[@]}" ]; then
    echo "FAIL [$name]: ${#wanted[@]} lines expected, ${#got[@]} printed"
    ok=0
  fi
  for i in "${!wanted[@]}"; do
    local want
    want="$(printf '%s\n' "${wanted[$i]}" | normalize)"
    if [ "${got[$i]-<missing>}" != "$want" ]; then
      echo "FAIL [$name] call $((i + 1)) ${argv[$((2 * i))]} ${argv[$((2 * i + 1))]}"
      echo "    expected: $want"
      echo "    printed:  ${got[$i]-<missing>}"
      ok=0
    fi
  done
  if [ "$ok" -eq 1 ]; then echo "ok   [$name]"; else failures=$((failures + 1)); fi
}

T=$'\t'

scenario "load twice answers the URL both times" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (x)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (1)","values":[]}${T}{"ok":[1,1]}
EOF

scenario "another scheme or no colon is an invalid URL" <<EOF
plugin:sql|load${T}{"db":"postgres://user@localhost:5432/tavimor"}${T}{"error":"invalid connection url: postgres://user@localhost:5432/tavimor","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"tavimor.db"}${T}{"error":"invalid connection url: tavimor.db","code":"INVALID_DB_URL"}
EOF

scenario "paths outside the configuration folder are refused" <<EOF
plugin:sql|load${T}{"db":"sqlite:../escape.db"}${T}{"error":"invalid connection url: sqlite:../escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:sub/../../escape.db"}${T}{"error":"invalid connection url: sqlite:sub/../../escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:/tmp/escape.db"}${T}{"error":"invalid connection url: sqlite:/tmp/escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite://escape.db"}${T}{"error":"invalid connection url: sqlite://escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:%2E%2E/escape.db"}${T}{"error":"invalid connection url: sqlite:%2E%2E/escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:..\\\\escape.db"}${T}{"error":"invalid connection url: sqlite:..\\\\escape.db","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:t.db%00.txt"}${T}{"error":"invalid connection url: sqlite:t.db%00.txt","code":"INVALID_DB_URL"}
plugin:sql|load${T}{"db":"sqlite:bad-%FF.db"}${T}{"error":"Problem creating fully qualified path to Database file!","code":"CONFIG_DIR"}
plugin:sql|load${T}{"db":"sqlite:..name..db"}${T}{"ok":"sqlite:..name..db"}
EOF

scenario "a URL never loaded" <<EOF
plugin:sql|execute${T}{"db":"sqlite:never.db","query":"SELECT 1","values":[]}${T}{"error":"database sqlite:never.db not loaded","code":"DATABASE_NOT_LOADED"}
plugin:sql|select${T}{"db":"sqlite:never.db","query":"SELECT 1","values":[]}${T}{"error":"database sqlite:never.db not loaded","code":"DATABASE_NOT_LOADED"}
EOF

scenario "INSERT answers [1, id]; an UPDATE matching nothing answers [0, same id]" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t (name) VALUES (?)","values":["a"]}${T}{"ok":[1,1]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t (name) VALUES (?)","values":["b"]}${T}{"ok":[1,2]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"UPDATE t SET name = 'z' WHERE id = 99","values":[]}${T}{"ok":[0,2]}
EOF

scenario "1 into an INTEGER column is 1; true is the text true" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (n INTEGER)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (?)","values":[1]}${T}{"ok":[1,1]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (?)","values":[true]}${T}{"ok":[1,2]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT n, typeof(n) AS type FROM t ORDER BY rowid","values":[]}${T}{"ok":[{"n":1,"type":"integer"},{"n":"true","type":"text"}]}
EOF

scenario "values by storage class" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (i INTEGER, r REAL, b BLOB, z TEXT)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (7, 2.5, x'00ff', NULL)","values":[]}${T}{"ok":[1,1]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT i, r, b, z FROM t","values":[]}${T}{"ok":[{"i":7,"r":2.5,"b":[0,255],"z":null}]}
EOF

scenario "two columns named a keep the later value" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT 1 AS a, 2 AS a","values":[]}${T}{"ok":[{"a":2}]}
EOF

scenario "BEGIN, INSERT, a select by another call sees the row, ROLLBACK removes it" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (name TEXT)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"BEGIN","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (?)","values":["pending"]}${T}{"ok":[1,1]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT name FROM t","values":[]}${T}{"ok":[{"name":"pending"}]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"ROLLBACK","values":[]}${T}{"ok":[0,1]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT name FROM t","values":[]}${T}{"ok":[]}
EOF

scenario "close without db, then the closed-pool error until the next load" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (x)","values":[]}${T}{"ok":[0,0]}
plugin:sql|close${T}{}${T}{"ok":true}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (1)","values":[]}${T}{"error":"attempted to acquire a connection on a closed pool","code":"SQL_ERROR"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT x FROM t","values":[]}${T}{"error":"attempted to acquire a connection on a closed pool","code":"SQL_ERROR"}
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (1)","values":[]}${T}{"ok":[1,1]}
plugin:sql|close${T}{"db":"sqlite:t.db"}${T}{"ok":true}
plugin:sql|close${T}{"db":"sqlite:other.db"}${T}{"error":"database sqlite:other.db not loaded","code":"DATABASE_NOT_LOADED"}
EOF

scenario "numbers bind as floats, composites as JSON text" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (s TEXT, r REAL, j TEXT)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (?, ?, ?)","values":[3, 3, [1,2]]}${T}{"ok":[1,1]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (?, ?, ?)","values":[2.5, null, {"k":false}]}${T}{"ok":[1,2]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT s, r, j FROM t ORDER BY rowid","values":[]}${T}{"ok":[{"s":"3.0","r":3,"j":"[1,2]"},{"s":"2.5","r":null,"j":"{\"k\":false}"}]}
EOF

scenario "SQL errors carry the driver's text" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"SELEC 1","values":[]}${T}{"error":"error returned from database: (code: 1) near \"SELEC\": syntax error","code":"SQL_ERROR"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT * FROM nowhere","values":[]}${T}{"error":"error returned from database: (code: 1) no such table: nowhere","code":"SQL_ERROR"}
plugin:sql|load${T}{"db":"sqlite:missing/t.db"}${T}{"error":"error returned from database: (code: 14) unable to open database file","code":"SQL_ERROR"}
EOF

scenario "a second load replaces the pool: its open transaction ends with the old connection" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (x)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"BEGIN","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO t VALUES (1)","values":[]}${T}{"ok":[1,1]}
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT count(*) AS n FROM t","values":[]}${T}{"ok":[{"n":0}]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"BEGIN","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"COMMIT","values":[]}${T}{"ok":[0,0]}
EOF

scenario "values that JSON cannot carry become null; numbers as JavaScript prints them" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT 1e999 AS inf, -1e999 AS ninf, CAST(x'ff' AS TEXT) AS bad, CAST(x'c3a9' AS TEXT) AS good, 2.0 AS two, x'' AS empty, 9223372036854775807 AS big","values":[]}${T}{"ok":[{"inf":null,"ninf":null,"bad":null,"good":"é","two":2,"empty":[],"big":9223372036854775807}]}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT ? AS n, typeof(?) AS type","values":[9007199254740993, 1]}${T}{"ok":[{"n":9007199254740992,"type":"real"}]}
EOF

scenario "the connection options hold: foreign keys, WAL, synchronous NORMAL, busy timeout" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT (SELECT journal_mode FROM pragma_journal_mode) AS j, (SELECT synchronous FROM pragma_synchronous) AS s, (SELECT foreign_keys FROM pragma_foreign_keys) AS f, (SELECT timeout FROM pragma_busy_timeout) AS b","values":[]}${T}{"ok":[{"j":"wal","s":1,"f":1,"b":5000}]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE p (id INTEGER PRIMARY KEY)","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE c (p INTEGER REFERENCES p(id))","values":[]}${T}{"ok":[0,0]}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"INSERT INTO c VALUES (?)","values":[5]}${T}{"error":"error returned from database: (code: 787) FOREIGN KEY constraint failed","code":"SQL_ERROR"}
EOF

scenario "close names one pool or, with db null, all of them" <<EOF
plugin:sql|load${T}{"db":"sqlite:a.db"}${T}{"ok":"sqlite:a.db"}
plugin:sql|load${T}{"db":"sqlite:b.db"}${T}{"ok":"sqlite:b.db"}
plugin:sql|close${T}{"db":"sqlite:a.db"}${T}{"ok":true}
plugin:sql|select${T}{"db":"sqlite:a.db","query":"SELECT 1 AS one","values":[]}${T}{"error":"attempted to acquire a connection on a closed pool","code":"SQL_ERROR"}
plugin:sql|select${T}{"db":"sqlite:b.db","query":"SELECT 1 AS one","values":[]}${T}{"ok":[{"one":1}]}
plugin:sql|close${T}{"db":null}${T}{"ok":true}
plugin:sql|select${T}{"db":"sqlite:b.db","query":"SELECT 1 AS one","values":[]}${T}{"error":"attempted to acquire a connection on a closed pool","code":"SQL_ERROR"}
plugin:sql|close${T}{}${T}{"ok":true}
EOF

scenario "the configuration folder is created with its parents" "x/y" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"CREATE TABLE t (x)","values":[]}${T}{"ok":[0,0]}
EOF

scenario "a configuration folder that cannot be created" "blocker/config" <<EOF
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"error":"Couldn't create app config dir","code":"CONFIG_DIR"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"SELECT 1","values":[]}${T}{"error":"database sqlite:t.db not loaded","code":"DATABASE_NOT_LOADED"}
EOF

scenario "missing or mistyped arguments" <<EOF
plugin:sql|load${T}{}${T}{"error":"invalid argument \`db\` for command \`load\`: expected a string","code":"INVALID_ARGS"}
plugin:sql|load${T}{"db":"sqlite:t.db"}${T}{"ok":"sqlite:t.db"}
plugin:sql|execute${T}{"db":"sqlite:t.db","query":"SELECT 1"}${T}{"error":"invalid argument \`values\` for command \`execute\`: expected an array","code":"INVALID_ARGS"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":7,"values":[]}${T}{"error":"invalid argument \`query\` for command \`select\`: expected a string","code":"INVALID_ARGS"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT 1","values":{"a":1}}${T}{"error":"invalid argument \`values\` for command \`select\`: expected an array","code":"INVALID_ARGS"}
plugin:sql|execute${T}{"query":"SELECT 1","values":[]}${T}{"error":"invalid argument \`db\` for command \`execute\`: expected a string","code":"INVALID_ARGS"}
plugin:sql|close${T}{"db":5}${T}{"error":"invalid argument \`db\` for command \`close\`: expected a string","code":"INVALID_ARGS"}
plugin:sql|select${T}{"db":"sqlite:t.db","query":"SELECT 1 AS one","values":[]}${T}{"ok":[{"one":1}]}
EOF

echo "$((scenarios - failures)) of $scenarios scenarios passed"
[ "$failures" -eq 0 ]
