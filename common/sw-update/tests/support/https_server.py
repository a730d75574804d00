"""A local HTTPS server for the update tests: serves files of a folder and a
few fixed answers, on 127.0.0.1 and a free port, which it prints first.

Usage: https_server.py CERT KEY FOLDER

Paths:
  /files/NAME                the file NAME of FOLDER
  /missing                   404 with an error page
  /redirect?to=URL           302 to URL
  /slow?size=N&ms=T          N bytes with their length, spread over T ms
  /chunked?size=N&ms=T       the same without a length (chunked)
  /bytes?size=N              N bytes at once
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, ctype="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def pattern(self, n):
        block = bytes(range(256))
        return (block * (n // 256 + 1))[:n]

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        size = int(q.get("size", "0"))
        ms = int(q.get("ms", "0"))
        if url.path.startswith("/files/"):
            name = os.path.basename(url.path[len("/files/"):])
            path = os.path.join(self.server.folder, name)
            if not os.path.isfile(path):
                return self.send_body(404, b"<html>not found</html>", "text/html")
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    self.wfile.write(chunk)
        elif url.path == "/missing":
            self.send_body(404, b"<html>no such page</html>", "text/html")
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", q["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/bytes":
            self.send_body(200, self.pattern(size))
        elif url.path in ("/slow", "/chunked"):
            body = self.pattern(size)
            steps = 20
            self.send_response(200)
            chunked = url.path == "/chunked"
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            part = (size + steps - 1) // steps
            for i in range(steps):
                piece = body[i * part:(i + 1) * part]
                if piece:
                    if chunked:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    else:
                        self.wfile.write(piece)
                    self.wfile.flush()
                time.sleep(ms / 1000.0 / steps)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_body(404, b"unknown", "text/plain")


def main():
    cert, key, folder = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
