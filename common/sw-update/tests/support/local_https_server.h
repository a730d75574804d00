// A local HTTPS server for tests and benchmarks: a Python process on
// 127.0.0.1 and a free port, with a certificate for 127.0.0.1 made here,
// serving the files of its own folder (see https_server.py).
#pragma once

#include <string>
#include <sys/types.h>

namespace kv2::test {

class local_https_server {
public:
    local_https_server();
    ~local_https_server();
    local_https_server(const local_https_server&) = delete;
    local_https_server& operator=(const local_https_server&) = delete;

    // "https://127.0.0.1:<port>" + path
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The PEM file of the server's certificate (its own trust anchor).
    const std::string& certificate() const { return cert_; }
    // Writes a file the server offers under "/files/" + name.
    void put_file(const std::string& name, const std::string& bytes) const;
    std::string file_path(const std::string& name) const;
    const std::string& folder() const { return dir_; }

private:
    std::string dir_, cert_, key_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kv2::test
