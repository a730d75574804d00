/*
 * Runs a throwaway HTTPS server as a child process for as long as the object lives. The
 * constructor makes a folder under /tmp and a self-signed certificate, forks Python, then blocks
 * until the script prints its port. Later calls build on that port and folder: put_file writes
 * where the child was told to serve from, and url gives the address. The destructor stops the
 * child, then deletes the folder.
 */
#include "local_https_server.h"

#include <os/child_process.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kv2::test {

namespace fs = std::filesystem;

local_https_server::local_https_server() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/https_server_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    dir_ = pattern;
    cert_ = dir_ + "/cert.pem";
    key_ = dir_ + "/key.pem";
    fs::create_directory(dir_ + "/files");
    const os::child_result made =
        os::run_child({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", key_, "-out", cert_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"},
                      true);
    if (!made.started || made.exit_code != 0) throw std::runtime_error("openssl failed: " + made.error);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string files = dir_ + "/files";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/usr/bin/python3", "python3", DS_HTTPS_SERVER_SCRIPT, cert_.c_str(), key_.c_str(), files.c_str(),
              static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // With this copy open, read would never see end of file if the child died. Once closed, a
    // failed start gives an empty line, port 0 and the exception below.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the HTTPS server did not start");
}

local_https_server::~local_https_server() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting reaps the child and ensures it has ended before its folder goes.
        waitpid(pid_, &status, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string local_https_server::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string local_https_server::file_path(const std::string& name) const { return dir_ + "/files/" + name; }

void local_https_server::put_file(const std::string& name, const std::string& bytes) const {
    std::ofstream f(file_path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kv2::test
