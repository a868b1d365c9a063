#!/usr/bin/env python3
"""HTTPS file server for the updater tests, on 127.0.0.1 with a certificate from the test's CA.

Serves the files under --root. Beside a path, "<path>.status" holds a status code to answer
instead (no body), "<path>.redirect" a Location for a 302, "<path>.chunked" sends the file
without a Content-Length, and "<path>.trickle" holds a rate in bytes per second to send it at.
Every request is appended to <root>/requests.log as one JSON line
{"path": ..., "headers": {the pelmoran-* request headers, names in lower case}}.
Writes the port it listens on to --port-file once it accepts connections."""
import argparse
import http.server
import json
import os
import ssl
import time


def make_handler(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            local = os.path.join(root, path.lstrip("/"))
            headers = {k.lower(): v for k, v in self.headers.items() if k.lower().startswith("pelmoran-")}
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(json.dumps({"path": path, "headers": headers}) + "\n")
            if os.path.isfile(local + ".status"):
                with open(local + ".status") as f:
                    code = int(f.read().strip())
                self.send_response(code)
                if code != 204:
                    self.send_header("Content-Length", "0")
                self.end_headers()
            elif os.path.isfile(local + ".redirect"):
                with open(local + ".redirect") as f:
                    location = f.read().strip()
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif os.path.isfile(local):
                with open(local, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if os.path.isfile(local + ".chunked"):
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for start in range(0, len(body), 4096):
                        part = body[start:start + 4096]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                    self.wfile.write(b"0\r\n\r\n")
                elif os.path.isfile(local + ".trickle"):
                    with open(local + ".trickle") as f:
                        rate = int(f.read().strip())
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    try:
                        for start in range(0, len(body), rate):
                            self.wfile.write(body[start:start + rate])
                            self.wfile.flush()
                            time.sleep(1)
                    except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                        pass  # the client gave up, as it should
                else:
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
            else:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
