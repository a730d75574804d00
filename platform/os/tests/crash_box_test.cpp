#include "os/crash_box.h"

#include "stand_in_programs.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

class CrashBox : public StandInPrograms {
 protected:
  // Runs the box with descriptor 2 going to the file "stderr".
  os::crash_box_answer show(const os::dialog_programs& p, const std::string& message) {
    const int saved = ::dup(2);
    const int fd = ::open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    const auto answer = os::show_crash_box("Something went wrong...", message, p);
    ::dup2(saved, 2);
    ::close(saved);
    return answer;
  }
};

TEST_F(CrashBox, AnswersOfTheDialogPrograms) {
  struct row {
    const char* program;
    const char* output;
    int status;
    os::crash_box_answer answer;
  };
  const row rows[] = {
      {"zenity", "", 0, os::crash_box_answer::ok},
      {"zenity", "Report\\n", 1, os::crash_box_answer::report},
      {"zenity", "", 1, os::crash_box_answer::dismissed},  // close button, Escape
      {"zenity", "", 5, os::crash_box_answer::dismissed},
      {"kdialog", "", 0, os::crash_box_answer::ok},
      {"kdialog", "", 1, os::crash_box_answer::report},
      {"kdialog", "", 2, os::crash_box_answer::dismissed},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.program) + " status " + std::to_string(r.status));
    os::dialog_programs p;
    p.has_display = true;
    (std::string(r.program) == "zenity" ? p.zenity : p.kdialog) = program(r.program, r.output, r.status);
    EXPECT_EQ(show(p, "Access Violation!"), r.answer);
  }
}

TEST_F(CrashBox, MessageGoesToStandardErrorAndIntoTheDialog) {
  os::dialog_programs p{program("zenity", "", 0), program("kdialog", "", 0), true};
  show(p, "line one\nline <two> & 'three'");
  EXPECT_EQ(read("stderr"), "Something went wrong...\nline one\nline <two> & 'three'\n");
  // zenity is preferred; the text is passed as one argument, without markup.
  EXPECT_EQ(read("log"),
            "--error\n--no-markup\n--title=Something went wrong...\n--text=line one\nline <two> & 'three'\n"
            "--ok-label=OK\n--extra-button=Report\n");
}

TEST_F(CrashBox, WithoutDisplayOrProgramOnlyStandardError) {
  os::dialog_programs no_display{program("zenity", "Report\\n", 1), "", false};
  EXPECT_EQ(show(no_display, "m"), os::crash_box_answer::ok);
  EXPECT_EQ(read("log"), "");
  EXPECT_EQ(read("stderr"), "Something went wrong...\nm\n");
  os::dialog_programs none{"", "", true};
  EXPECT_EQ(show(none, "m"), os::crash_box_answer::ok);
  os::dialog_programs missing{dir_ + "/no-such-zenity", "", true};
  EXPECT_EQ(show(missing, "m"), os::crash_box_answer::ok);
}

}  // namespace
