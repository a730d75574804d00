#include "os/file_dialog.h"

#include "stand_in_programs.h"

namespace {

using FileDialog = StandInPrograms;

os::file_dialog_request save_json() {
  os::file_dialog_request r;
  r.mode = os::dialog_mode::save;
  r.title = "Save File";
  r.default_path = "/home/ada/run 1.json";
  r.filter_description = "JavaScript Object Notation (JSON)";
  r.patterns = {"*.json"};
  return r;
}

TEST_F(FileDialog, ZenityIsPreferredAndGetsItsArguments) {
  os::dialog_programs p{program("zenity", "/home/ada/out.json\\n", 0), program("kdialog", "", 0), true};
  const auto r = os::show_file_dialog(save_json(), p);
  EXPECT_EQ(r.outcome, os::dialog_outcome::chosen);
  EXPECT_EQ(r.path, "/home/ada/out.json");
  EXPECT_EQ(log(),
            "--file-selection\n--title=Save File\n--save\n--confirm-overwrite\n--filename=/home/ada/run 1.json\n"
            "--file-filter=JavaScript Object Notation (JSON) | *.json\n");
}

TEST_F(FileDialog, KdialogIsUsedWithoutZenity) {
  os::dialog_programs p{"", program("kdialog", "/tmp/in.xml\\n", 0), true};
  os::file_dialog_request r;
  r.title = "Open File";
  r.filter_description = "XML file";
  r.patterns = {"*.xml", "*.XML"};
  const auto res = os::show_file_dialog(r, p);
  EXPECT_EQ(res.outcome, os::dialog_outcome::chosen);
  EXPECT_EQ(res.path, "/tmp/in.xml");
  EXPECT_EQ(log(), "--title\nOpen File\n--getopenfilename\n.\n*.xml *.XML|XML file\n");
}

TEST_F(FileDialog, CancelFailureAndAbsence) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    bool display;
    bool installed;
    os::dialog_outcome expected;
  };
  const Case cases[] = {
      {"cancel", "", 1, true, true, os::dialog_outcome::cancelled},
      {"crash", "", 255, true, true, os::dialog_outcome::unavailable},
      {"empty answer", "", 0, true, true, os::dialog_outcome::unavailable},
      {"no display", "/x\\n", 0, false, true, os::dialog_outcome::unavailable},
      {"not installed", "", 0, true, false, os::dialog_outcome::unavailable},
  };
  for (const auto& c : cases) {
    os::dialog_programs p{c.installed ? program("zenity", c.answer, c.status) : "", "", c.display};
    const auto r = os::show_file_dialog(save_json(), p);
    EXPECT_EQ(r.outcome, c.expected) << c.name;
    EXPECT_TRUE(r.path.empty()) << c.name;
    if (c.expected == os::dialog_outcome::unavailable) {
      EXPECT_FALSE(r.error.empty()) << c.name;
    }
  }
}

}  // namespace
