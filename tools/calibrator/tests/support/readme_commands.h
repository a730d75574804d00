// The README's calibrator commands on the tree's scene files, as written
// there: "KORVANE_SIM=testing/targetcam/scenes/<file> scripts/run.sh calibrator <args>".
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace calibrator_test {

struct ReadmeCommand {
  std::string line;   // the command as the README gives it
  std::string scene;  // its scene file, in testing/targetcam/scenes
  std::string args;   // the program's arguments
  // The command with the built program in place of the script that builds
  // and starts it, run from the tree's top folder with `environment` (names
  // and values, quoted as the shell needs) before it, output to `output`.
  std::string ShellCommand(const std::string& program, const std::string& environment, const std::string& output) const {
    const std::string script = "scripts/run.sh calibrator";
    std::string run = line;
    run.replace(run.find(script), script.size(), program);
    return "cd '" + std::string(SOURCE_ROOT) + "' && " + environment + " " + run + " >'" + output + "' 2>&1";
  }
};

inline std::vector<ReadmeCommand> ReadmeCalibratorCommands() {
  std::ifstream in(std::string(SOURCE_ROOT) + "/README.md");
  const std::string head = "KORVANE_SIM=testing/targetcam/scenes/", script = " scripts/run.sh calibrator";
  std::vector<ReadmeCommand> commands;
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(' '));
    const size_t at = line.find(script);
    if (line.rfind(head, 0) != 0 || at == std::string::npos) continue;
    const std::string args = line.substr(at + script.size());
    commands.push_back({line, line.substr(head.size(), line.find(' ') - head.size()), args.empty() ? args : args.substr(1)});
  }
  return commands;
}

inline std::string SceneFile(const std::string& name) {
  std::ifstream in(std::string(SOURCE_ROOT) + "/testing/targetcam/scenes/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace calibrator_test
