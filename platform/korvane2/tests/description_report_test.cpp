// A description in KORVANE_SIM that the library cannot use leaves no
// camera: no context is made, and the error says why, whatever the
// program's log settings; no other camera takes the described one's place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <test_support/scratch_folder.h>

namespace {

// Runs the SDK client as a child process through the shell and judges it by its exit status and by
// what it wrote. run_client builds the command line with the two environment variables, redirects
// both output streams into a scratch folder and reads them back into a run_result. The first test
// expects the client's exit status 1 and a single report line naming the cause; the second expects
// status 0 and a camera count on the standard output.
struct run_result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The SDK client with KORVANE_SIM set to `description` (unset when null) and
// KORVANE_LOG to `log` (unset when null).
run_result run_client(const test_support::scratch_folder& folder, const char* description, const char* log) {
    const std::string out = folder.file("out.txt"), err = folder.file("err.txt");
    // Both variables are removed first, so values in the test's own environment cannot reach the
    // client; the assignments added below then set only what the case asks for.
    std::string command = "env -u KORVANE_SIM -u KORVANE_LOG";
    const auto quoted = [](const std::string& v) {
        std::string q = "'";
        // Between single quotes the shell takes everything literally but the quote itself, so that
        // one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        for (char c : v) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    if (description) command += " KORVANE_SIM=" + quoted(description);
    if (log) command += " KORVANE_LOG=" + quoted(log);
    command += " '" KV2_SDK_CLIENT "' >" + quoted(out) + " 2>" + quoted(err);
    run_result r;
    const int status = std::system(command.c_str());
    // system() returns a wait status, from which the exit code has to be unpacked. A shell that
    // did not exit normally gives -1, which matches neither test's expectation.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

const char kReport[] = "KORVANE_SIM is not a valid description";

TEST(DescriptionReport, EachUnusableDescriptionRefusesTheContextWithItsReason) {
    test_support::scratch_folder folder("kv2-report");
    {
        // The block closes the stream, so the text is on disk before the client reads it. The
        // comma after 1500 is what breaks the JSON.
        std::ofstream typo(folder.file("typo.json"));
        typo << R"({"scene": {"distance_mm": 1500,}})";
    }
    struct bad {
        const char* name;
        std::string description;
        const char* log;    // the console log the program starts with
        std::string cause;  // what the line says of the description
    };
    const bad cases[] = {
        {"missing file", folder.file("gone.json"), nullptr, "names a file that cannot be read: " + folder.file("gone.json")},
        {"JSON error in a file", folder.file("typo.json"), nullptr, "parse error"},
        {"inline JSON error", R"({"scene": {"distance_mm": })", nullptr, "parse error"},
        {"unknown key", R"({"scenes": {}})", nullptr, "unknown member \"scenes\""},
        {"unknown scene key", R"({"scene": {"distance": 1500}})", nullptr, "distance"},
        // A program whose console log takes errors (flatscope's) shows it once as well.
        {"unknown key, console log at error", R"({"devices": [{"nmae": "x"}]})", "error", "unknown device member \"nmae\""},
        {"unknown key, console log at debug", R"({"sed": 4})", "debug", "unknown member \"sed\""},
    };
    for (const bad& c : cases) {
        const run_result r = run_client(folder, c.description.c_str(), c.log);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        const auto said = lines_with(r.err, kReport);
        // One line exactly, also when the console log is on. This must be an ASSERT, since said[0]
        // is read next.
        ASSERT_EQ(said.size(), 1u) << c.name << ": " << r.err;
        // rfind from position 0 can only match at the very start, so the report must be the line
        // the client printed from the error it was given.
        EXPECT_EQ(said[0].rfind("no context: ", 0), 0u) << c.name << ": " << said[0];
        EXPECT_NE(said[0].find(c.cause), std::string::npos) << c.name << ": " << said[0];
        EXPECT_NE(said[0].find("no camera is simulated"), std::string::npos) << c.name;
    }
}

TEST(DescriptionReport, AUsableOrAbsentDescriptionSaysNothing) {
    test_support::scratch_folder folder("kv2-report");
    const char* descriptions[] = {nullptr, "", R"({"scene": {"distance_mm": 1500}})",
                                  R"({"devices": [{"name": "OLVARA Ulvor-F5"}, {}]})"};
    for (const char* d : descriptions) {
        const run_result r = run_client(folder, d, nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << (d ? d : "(unset)");
        EXPECT_NE(r.out.find("cameras: "), std::string::npos);
    }
    // An empty device object still counts as a camera, so two entries give two.
    EXPECT_NE(run_client(folder, R"({"devices": [{"name": "OLVARA Ulvor-F5"}, {}]})", nullptr).out.find("cameras: 2"),
              std::string::npos);
}

}  // namespace
