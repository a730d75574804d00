// The gigecam program's command line: values read whole, and a refusal
// that names the option and its form (the program as a process, so that
// what a user sees is what is checked).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ProgramOptions.h"

// Refusals are tested by starting the real binary with bad arguments and comparing its exit status
// and error text, while accepted values are tested by calling the parser in this process.
// RunProgram does the first: it spawns the program, polls for its end and returns the status with
// all that was written to standard error. A program that accepts its arguments would keep running,
// so the wait is bounded.
extern char** environ;

namespace gigecam {
namespace {

// The status stays -1 also when the program could not be spawned or died from a signal.
struct Ended {
  int status = -1;  // exit status; -1 when it had to be stopped
  std::string errors;
};

// Runs the program with `args`; a program that does not end within the
// bound (it took the options and runs its cameras) is stopped.
Ended RunProgram(const std::vector<std::string>& args) {
  // mkstemp replaces the six X in place, so this has to be a writable array.
  char errorsPath[] = "/tmp/gigecam_options_XXXXXX";
  const int errors = ::mkstemp(errorsPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Errors go to a file and not a pipe: nothing reads while the program runs, and a full pipe
  // would block it.
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  std::vector<std::string> words{GIGECAM_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of `words`, which must not change from here on. The list
  // ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  Ended e;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 as long as the program runs, so a 0 after the loop means the
    // bound has passed.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      e.status = WEXITSTATUS(status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  ::lseek(errors, 0, SEEK_SET);
  // The program wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset stood at the end of the text until the seek above.
  char buf[4096];
  for (ssize_t n; (n = ::read(errors, buf, sizeof buf)) > 0;) e.errors.append(buf, std::size_t(n));
  ::close(errors);
  ::unlink(errorsPath);
  return e;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The numbers lie just outside each range (0 and 65536 for 1 to 65535), carry stray characters
// before or after the digits, or are too large even for 64 bits, so a parser that stops early,
// skips blanks or wraps around fails here.
TEST(ProgramOptions, AValueNotWhollyOfItsFormIsRefusedByName) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--first-block", "abc"}, "--first-block takes a whole number from 1 to 65535, not \"abc\""},
      {{"--first-block", "5x"}, "--first-block takes a whole number from 1 to 65535, not \"5x\""},
      {{"--first-block", "0"}, "--first-block takes a whole number from 1 to 65535, not \"0\""},
      {{"--first-block", "65536"}, "--first-block takes a whole number from 1 to 65535, not \"65536\""},
      {{"--first-block", " 7"}, "--first-block takes a whole number from 1 to 65535, not \" 7\""},
      {{"--first-block", "99999999999999999999"},
       "--first-block takes a whole number from 1 to 65535, not \"99999999999999999999\""},
      {{"--count", "2x"}, "--count takes a whole number from 1 to 256, not \"2x\""},
      {{"--count", "0"}, "--count takes a whole number from 1 to 256, not \"0\""},
      {{"--port", "-1"}, "--port takes a whole number from 0 to 65535, not \"-1\""},
      {{"--port", "70000"}, "--port takes a whole number from 0 to 65535, not \"70000\""},
      {{"--delay-ms", "5ms"}, "--delay-ms takes a whole number from 0 to 600000, not \"5ms\""},
      {{"--heartbeat-ms", "100"}, "--heartbeat-ms takes a whole number from 500 to 4294967295, not \"100\""},
      {{"--loss", "0.5x"}, "--loss takes a fraction from 0 to 1 (for example 0.25), not \"0.5x\""},
      {{"--loss", "1.5"}, "--loss takes a fraction from 0 to 1 (for example 0.25), not \"1.5\""},
      {{"--loss", "nan"}, "--loss takes a fraction from 0 to 1 (for example 0.25), not \"nan\""},
      {{"--ip", "1.2.3"}, "--ip takes a dotted IPv4 address (for example 169.254.1.10), not \"1.2.3\""},
      {{"--bind", "localhost"}, "--bind takes a dotted IPv4 address (for example 169.254.1.10), not \"localhost\""},
      {{"--mac", "00:0F:31:00:00"},
       "--mac takes six hexadecimal bytes separated by ':' or '-' (for example 00:0F:31:00:00:01), not \"00:0F:31:00:00\""},
      {{"--mac", "000F31000001"},
       "--mac takes six hexadecimal bytes separated by ':' or '-' (for example 00:0F:31:00:00:01), not \"000F31000001\""},
      {{"--mac", "00:0F:31:00:00:01x"},
       "--mac takes six hexadecimal bytes separated by ':' or '-' (for example 00:0F:31:00:00:01), not \"00:0F:31:00:00:01x\""},
      {{"--first-block"}, "--first-block needs a value"},
      {{"--frist-block", "7"}, "unknown option --frist-block"},
  };
  for (const auto& c : cases) {
    // Port 0: a program that took the value binds nothing anyone else uses.
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Cases about --port itself go without the leading --port 0, so that the option appears once.
    const Ended e = RunProgram(c.args[0] == "--port" ? c.args : args);
    // Status 2 is the program's own refusal; -1 would mean that it took the value and had to be
    // stopped.
    EXPECT_EQ(e.status, 2) << c.said;
    EXPECT_EQ(FirstLine(e.errors), std::string("gigecam: ") + c.said) << e.errors;
    EXPECT_NE(e.errors.find("usage: gigecam"), std::string::npos) << c.said;
  }
}

TEST(ProgramOptions, WellFormedValuesAreTaken) {
  const char* argv[] = {"gigecam",  "--count", "3",        "--mac",  "0:f:31:a-B:1",  "--first-block", "65535",
                        "--loss",   ".25",     "--delay-ms", "0",    "--heartbeat-ms", "4000",          "--ip",
                        "169.254.1.10"};
  const ProgramOptions o = ParseProgramOptions(int(std::size(argv)), argv);
  EXPECT_EQ(o.count, 3);
  // Bytes may have one digit, either letter case and mixed separators: 0:f:31:a-B:1 reads as 00 0F
  // 31 0A 0B 01.
  EXPECT_EQ(o.base.identity.mac, 0x000F310A0B01u);
  EXPECT_EQ(o.base.stream.firstBlockId, 65535);
  EXPECT_DOUBLE_EQ(o.base.faults.commandLoss, 0.25);
  EXPECT_EQ(o.base.heartbeatTimeoutMs, 4000u);
  EXPECT_EQ(o.base.identity.ip, 0xA9FE010Au);
  EXPECT_FALSE(o.help);
}

}  // namespace
}  // namespace gigecam
