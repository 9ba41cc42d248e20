#!/bin/sh
# Test-only set-up for the update tests under Wine, run by CTest before and
# after them: a manifest signing key made with openssl for this run (as a
# CryptoAPI private key blob), a throw-away certificate authority and a local
# HTTPS server signed by it, serving <dir>/www on 127.0.0.1.
#   https_fixture.sh start|stop <dir> <wine-run> <trust_root.exe>
set -eu
action=$1
dir=$(realpath -m "$2")
wine_run=$3
trust_root=$4

if [ "$action" = stop ]; then
  if [ -f "$dir/server.pid" ]; then
    kill "$(cat "$dir/server.pid")" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
  rm -f "$dir/test_key.blob" "$dir/server.key"
  [ -f "$dir/ca.der" ] && "$wine_run" "$trust_root" remove "Z:$dir/ca.der"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/www"
cd "$dir"

openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out signing.pem
openssl rsa -in signing.pem -outform "MS PRIVATEKEYBLOB" -out test_key.blob 2>/dev/null
rm -f signing.pem

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Quorvane Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=DNS:127.0.0.1,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null
rm -f ca.key server.csr server.ext
"$wine_run" "$trust_root" add "Z:$dir/ca.der"

python3 - "$dir" > server.log 2>&1 <<'PY' &
import functools, http.server, ssl, sys
root = sys.argv[1]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root + "/www")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(root + "/server.pem", root + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(root + "/port.tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(root + "/port.tmp", root + "/port")
server.serve_forever()
PY
echo $! > server.pid
for _ in $(seq 1 100); do
  [ -f port ] && exit 0
  sleep 0.1
done
echo "the test server did not start" >&2
cat server.log >&2
exit 1
