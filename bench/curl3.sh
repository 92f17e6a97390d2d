#!/usr/bin/env bash
# One tool call made of three curl runs, as a shell user would write it: initialize (keeping
# the session id from the reply head), the initialized notification, tools/call; then prints
# the tools/call reply body.
#
# Usage: curl3.sh URL PROMPT
set -euo pipefail
url=$1
prompt=$2
head=$(mktemp)
trap 'rm -f "$head"' EXIT
common=(-sS --fail -X POST -H 'Content-Type: application/json'
        -H 'Accept: application/json, text/event-stream' -H 'X-Selmo-Studio: 1')

curl "${common[@]}" -D "$head" -o /dev/null "$url" --data-binary \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"brovik-selmo","version":"0.1.2"}}}'
session=
while IFS= read -r line; do
  line=${line%$'\r'}
  if [[ ${line,,} == mcp-session-id:* ]]; then
    session=${line#*:}
    session=${session# }
  fi
done < "$head"

curl "${common[@]}" -H "Mcp-Session-Id: $session" -o /dev/null "$url" --data-binary \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}'
curl "${common[@]}" -H "Mcp-Session-Id: $session" "$url" --data-binary \
  "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"generate_image_file\",\"arguments\":{\"prompt\":\"$prompt\"}}}"
echo
