#!/usr/bin/env bash
# Crash rounds: senders deliver numbered messages into one perch while pollers are started
# and killed (SIGKILL) at random moments, and one delivery in ten is killed too; then one
# poller drains what is left. Counts what was sent (exit 0), received, received more than
# once, lost (sent, never received), forged (received, never even tried), stalled rounds (the
# inbox did not drain) and debris (temporary files left in the inbox after the drain). A
# duplicate is within the promise when one of its copies came from a poller that was killed.
#   selftest/zarn/crash_rounds.sh ZARN [ROUNDS] [MESSAGES_PER_ROUND]
# A figure, not a test: a poller killed between printing and deleting may print a message
# again (duplicates are allowed); a lost or forged message breaks the delivery promise.
set -euo pipefail
zarn=${1:?usage: crash_rounds.sh ZARN [ROUNDS] [MESSAGES_PER_ROUND]}
rounds=${2:-20}
per_round=${3:-200}
senders=4

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-crash-XXXXXX")
poller_pid=
cleanup() {
  [ -n "$poller_pid" ] && kill -9 "$poller_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home QMR_HOME=$work/home/.qmr
unset ZARN_SESSION_ID
mkdir -p "$HOME"
inbox=$QMR_HOME/zarnery/p/inbox

send_share() {  # sender number, round: records each message tried, and each stored (exit 0)
  local s=$1 r=$2 n pid
  for ((n = s; n < per_round; n += senders)); do
    echo "r$r-m$n" >>"$work/tried.$s"
    if ((RANDOM % 10 == 0)); then  # killed somewhere between start and exit
      printf 'r%d-m%d\n' "$r" "$n" | "$zarn" deliver p "s$s" 2>/dev/null &
      pid=$!
      sleep "0.00$((RANDOM % 10))"
      kill -9 "$pid" 2>/dev/null && echo x >>"$work/senders_killed.$s"
      wait "$pid" 2>/dev/null || true
    elif printf 'r%d-m%d\n' "$r" "$n" | "$zarn" deliver p "s$s" 2>/dev/null; then
      echo "r$r-m$n" >>"$work/sent.$s"
    fi
  done
}

inbox_empty() {
  [ -z "$(find "$inbox" -mindepth 1 -maxdepth 1 ! -name '.*' -print -quit)" ]
}

kills=0
polls=0
stalled=0
debris=0
for ((r = 1; r <= rounds; r++)); do
  "$zarn" setup p 2>/dev/null
  sender_pids=()
  for ((s = 0; s < senders; s++)); do
    send_share "$s" "$r" &
    sender_pids+=($!)
  done
  # Pollers live 0 to 49 ms each, killed wherever they are: waiting, claiming, printing.
  while kill -0 "${sender_pids[@]}" 2>/dev/null; do
    polls=$((polls + 1))
    "$zarn" poll p >"$work/poll.$polls" 2>/dev/null &
    poller_pid=$!
    sleep "0.0$((RANDOM % 5))$((RANDOM % 10))"
    # A poller killed here may print a message again that it printed before it was killed.
    kill -9 "$poller_pid" 2>/dev/null && kills=$((kills + 1)) && mv "$work/poll.$polls" "$work/killed.$polls"
    wait "$poller_pid" 2>/dev/null || true
    poller_pid=
  done
  wait "${sender_pids[@]}"
  # One poller takes back the claims of the killed ones and hands out the rest.
  polls=$((polls + 1))
  "$zarn" poll p >"$work/poll.$polls" 2>/dev/null &
  poller_pid=$!
  for ((i = 0; i < 600; i++)); do
    inbox_empty && break
    sleep 0.05
  done
  inbox_empty || { echo "round $r: the inbox did not drain" >&2; stalled=$((stalled + 1)); }
  # The drain's claims cleared what killed senders left.
  debris=$((debris + $(find "$inbox" -mindepth 1 -maxdepth 1 -name '.tmp-*' | wc -l)))
  "$zarn" stop p 2>/dev/null
  wait "$poller_pid" || true
  poller_pid=
done

cat "$work"/sent.* | sort >"$work/sent.all"
cat "$work"/tried.* | sort >"$work/tried.all"
senders_killed=$(cat "$work"/senders_killed.* 2>/dev/null | wc -l)
cat "$work"/poll.* "$work"/killed.* 2>/dev/null | grep -v '^__REPLY_TO__:' | sort >"$work/received.all" || true
# A duplicate is within the promise when a killed poller printed one of its copies.
cat "$work"/killed.* 2>/dev/null | grep -v '^__REPLY_TO__:' | sort -u >"$work/killed.all" || true
uniq -d "$work/received.all" >"$work/duplicated.all"
unexplained=$(comm -23 "$work/duplicated.all" "$work/killed.all" | wc -l)
sent=$(wc -l <"$work/sent.all")
received=$(wc -l <"$work/received.all")
distinct=$(sort -u "$work/received.all" | wc -l)
lost=$(comm -23 "$work/sent.all" <(sort -u "$work/received.all") | wc -l)
forged=$(comm -13 "$work/tried.all" <(sort -u "$work/received.all") | wc -l)
echo "rounds=$rounds pollers_killed=$kills senders_killed=$senders_killed sent=$sent" \
  "received=$received duplicated=$((received - distinct)) lost=$lost forged=$forged" \
  "(of them not printed by a killed poller: $unexplained) stalled=$stalled debris=$debris"
