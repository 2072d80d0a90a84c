# What the scripts of private test servers share (sourced, never run).

# The ldapi URL of a socket path: every byte outside [A-Za-z0-9._~-] escaped.
ldapi_url() {
  local path=$1 out="" c i
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case $c in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf 'ldapi://%s' "$out"
}

# Whether process PID lives (also one of another user, which kill -0 may not
# signal). A process that has ended but that its parent has not reaped yet
# (state Z) has gone: it holds no file and no port any more.
alive() {
  local pid=$1 state
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || [ -d "/proc/$pid" ] || return 1
  state=$(sed -n 's/^.*) \(.\) .*$/\1/p' "/proc/$pid/stat" 2>/dev/null) || state=""
  [ "$state" != Z ]
}
