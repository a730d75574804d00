#pragma once
// A helper process that keeps a library mapped under a chosen file name for
// as long as the object lives.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class holder_process {
 public:
  // Copies `library` to `dir`/`name` and starts `holder` on the copy; returns
  // once the copy is loaded and its `symbol` found.
  holder_process(const std::string& holder, const std::string& library, const std::string& symbol,
                 const std::filesystem::path& dir, const std::string& name)
      : path_(dir / name) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(library, path_, std::filesystem::copy_options::overwrite_existing);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(holder.c_str(), holder.c_str(), path_.c_str(), symbol.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char buf[6] = {};
    std::size_t got = 0;
    while (got < sizeof buf) {
      const ssize_t n = read(out[0], buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(out[0]);
    if (std::string(buf, got) != "ready\n") {
      stop();
      throw std::runtime_error("holder did not load " + path_.string());
    }
  }
  ~holder_process() { stop(); }
  holder_process(const holder_process&) = delete;
  holder_process& operator=(const holder_process&) = delete;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::filesystem::path path_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};
