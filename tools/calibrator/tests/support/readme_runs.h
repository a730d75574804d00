// What the tests of the README's calibrator runs share: the commands on the
// tree's scene files, as written there ("KORVANE_SIM=testing/targetcam/
// scenes/<file> scripts/run.sh calibrator <args>"), and the camera's tables.
#pragma once

#include <kvwrap/kvwrap.h>

#include <cstdint>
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

// One calibration table of the first camera, read over its debug channel
// with the firmware's read-table command: the opcode, echoed, then the table.
inline std::vector<uint8_t> ReadTable(uint8_t type) {
  kv2::context ctx;
  kv2::debug_protocol debug(ctx.query_devices()[0]);
  const std::vector<uint8_t> cmd = {20, 0, 0xAB, 0xCD, 0x15, 0, 0, 0, type, 0, 0, 0,
                                    0,  0, 0,    0,    0,    0, 0, 0, 0,  0, 0, 0};
  return debug.send_and_receive_raw_data(cmd);
}
constexpr uint8_t kCoefficientsTable = 0x19, kDepthTable = 0x1F, kRgbTable = 0x20;

}  // namespace calibrator_test
