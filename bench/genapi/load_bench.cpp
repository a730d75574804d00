// Description load time against the XML parse alone. For each description
// (the real ones of the tree and a synthetic one of about 1 MB with the mix
// of node kinds real cameras use: categories, integer and float features over
// registers, enumerations, converters, formulas, selectors, bit fields,
// strings and commands, each with texts), one iteration times
//   - pugixml: pugixml's plain parse of the text, load_buffer (pugixml copies
//     the text for itself) with parse_default | parse_trim_pcdata, and
//   - genapi: what a user's load costs: parse, build, link and destroy of
//     the node map (the loader copies the text into a buffer of its own and
//     parses it in place, with element texts kept in the elements' records),
// in CPU time of the benchmark's thread, and reports both per load and their
// ratio (genapi / pugixml). LoadPhases splits the same load into its phases
// (the text made a gcstring, the factory's copy and parse, the build and
// link, the map's destruction), each against the parse of the same
// iteration. BM_LoadRegisters loads many registers at one
// address against as many at distinct addresses.
#include <benchmark/benchmark.h>

#include <GenApi/GenApi.h>
#include <GenApi/IDestroy.h>
#include <GenApi/NodeMapFactory.h>
#include <pugixml.hpp>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FeatureBlock(int i) {
  const std::string n = std::to_string(i);
  const std::string a = std::to_string(0x10000 + i * 0x40);
  const std::string texts =
      "<ToolTip>Tool tip of feature " + n + " telling the user what it does.</ToolTip>"
      "<Description>A longer description of feature " + n +
      ", as real descriptions carry for nearly every node, with a few sentences of text.</Description>"
      "<DisplayName>Feature " + n + "</DisplayName><Visibility>Expert</Visibility>";
  std::string s;
  s += "<Category Name=\"Cat" + n + "\">" + texts + "<pFeature>Int" + n + "</pFeature><pFeature>Float" + n +
       "</pFeature><pFeature>Enum" + n + "</pFeature><pFeature>Flag" + n + "</pFeature><pFeature>Name" + n +
       "</pFeature><pFeature>Cmd" + n + "</pFeature></Category>\n";
  s += "<Integer Name=\"Int" + n + "\">" + texts + "<pIsAvailable>Avail" + n + "</pIsAvailable><pValue>IntReg" + n +
       "</pValue><Min>0</Min><pMax>IntMax" + n + "</pMax><Inc>4</Inc></Integer>\n";
  s += "<IntReg Name=\"IntReg" + n + "\"><Address>" + a + "</Address><pIndex Offset=\"4\">Selector</pIndex>"
       "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
       "<Endianess>BigEndian</Endianess></IntReg>\n";
  s += "<IntSwissKnife Name=\"IntMax" + n + "\"><pVariable Name=\"W\">SensorWidth</pVariable>"
       "<pVariable Name=\"X\">IntReg" + n + "</pVariable><Formula>(W - X) &amp; ~3</Formula></IntSwissKnife>\n";
  s += "<Integer Name=\"Avail" + n + "\"><Value>1</Value></Integer>\n";
  s += "<Converter Name=\"Float" + n + "\">" + texts + "<pVariable Name=\"S\">Scale</pVariable>"
       "<FormulaTo>FROM * S</FormulaTo><FormulaFrom>TO / S</FormulaFrom><pValue>RawFloat" + n +
       "</pValue><Slope>Increasing</Slope></Converter>\n";
  s += "<IntReg Name=\"RawFloat" + n + "\"><Address>" + std::to_string(0x10000 + i * 0x40 + 0x10) +
       "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>\n";
  s += "<Enumeration Name=\"Enum" + n + "\">" + texts;
  for (int e = 0; e < 4; ++e)
    s += "<EnumEntry Name=\"Value" + std::to_string(e) + "\"><ToolTip>Entry " + std::to_string(e) +
         "</ToolTip><Value>" + std::to_string(e) + "</Value></EnumEntry>";
  s += "<pValue>EnumReg" + n + "</pValue></Enumeration>\n";
  s += "<MaskedIntReg Name=\"EnumReg" + n + "\"><Address>" + std::to_string(0x10000 + i * 0x40 + 0x20) +
       "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>3</MSB>"
       "</MaskedIntReg>\n";
  s += "<Boolean Name=\"Flag" + n + "\">" + texts + "<pValue>FlagReg" + n + "</pValue></Boolean>\n";
  s += "<MaskedIntReg Name=\"FlagReg" + n + "\"><Address>" + std::to_string(0x10000 + i * 0x40 + 0x20) +
       "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>8</Bit></MaskedIntReg>\n";
  s += "<StringReg Name=\"Name" + n + "\">" + texts + "<Address>" + std::to_string(0x10000 + i * 0x40 + 0x24) +
       "</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>\n";
  s += "<Command Name=\"Cmd" + n + "\">" + texts + "<pValue>FlagReg" + n + "</pValue><CommandValue>1</CommandValue>"
       "</Command>\n";
  return s;
}

const std::string& Description() {
  static const std::string xml = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"Bench\" "
        "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\">\n"
        "<Port Name=\"Device\"/>\n"
        "<Integer Name=\"Selector\"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>\n"
        "<Integer Name=\"SensorWidth\"><Value>4096</Value></Integer>\n"
        "<Float Name=\"Scale\"><Value>1000</Value></Float>\n<Category Name=\"Root\">";
    std::string features;
    int i = 0;
    while (s.size() + features.size() < (1u << 20)) {
      s += "<pFeature>Cat" + std::to_string(i) + "</pFeature>";
      features += FeatureBlock(i++);
    }
    return s + "</Category>\n" + features + "</RegisterDescription>\n";
  }();
  return xml;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// glibc gives the top of its heap back to the system once more than 128 kB
// of it are free and maps large blocks afresh each time, so in a loop of
// loads and destructions whether an iteration starts on fresh pages (a page
// fault per page touched) depends on where the heap's top happens to lie,
// not on the code measured. Both sides run on a heap that keeps its pages;
// the counters *_faults show the page faults per load that remain.
const int kSteadyHeap = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  return 0;
}();

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// The calling thread's CPU time: on a shared machine wall time also counts
// the time other programs hold the core.
struct Clock {
  using duration = std::chrono::nanoseconds;
  static std::chrono::nanoseconds now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
};

void LoadAgainstParse(benchmark::State& state, const std::string& xml) {
  if (xml.empty()) {
    state.SkipWithError("description not found");
    return;
  }
  Clock::duration parse{}, load{};
  long parseFaults = 0, loadFaults = 0;
  for (auto _ : state) {
    const long f0 = MinorFaults();
    const auto t0 = Clock::now();
    {
      pugi::xml_document document;
      benchmark::DoNotOptimize(
          document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_trim_pcdata).status);
    }
    const auto t1 = Clock::now();
    const long f1 = MinorFaults();
    // Taken after the fault count, so that neither side's time holds a
    // getrusage call (a system call of about 1-2 us here).
    const auto t2 = Clock::now();
    {
      GenApi::CNodeMapRef map("Device");
      map._LoadXMLFromString(xml);
      benchmark::DoNotOptimize(map._Ptr);
    }
    load += Clock::now() - t2;
    parse += t1 - t0;
    loadFaults += MinorFaults() - f1;
    parseFaults += f1 - f0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pugixml_us"] = std::chrono::duration<double, std::micro>(parse).count() / n;
  state.counters["genapi_us"] = std::chrono::duration<double, std::micro>(load).count() / n;
  state.counters["ratio"] = static_cast<double>(load.count()) / static_cast<double>(parse.count());
  state.counters["pugixml_faults"] = static_cast<double>(parseFaults) / n;
  state.counters["genapi_faults"] = static_cast<double>(loadFaults) / n;
  state.counters["bytes"] = static_cast<double>(xml.size());
  GenApi::CNodeMapRef map("Device");
  map._LoadXMLFromString(xml);
  state.counters["nodes"] = static_cast<double>(map._Ptr->GetNumNodes());
}

// The load of LoadAgainstParse in its phases, through the factory as
// _LoadXMLFromString does: each phase's time and its share of pugixml's
// parse in the same iteration (*_x). The phases hold three clock reads more
// than the whole load; clock_us is the time of one interval with nothing in
// it, which every figure holds once.
void LoadPhases(benchmark::State& state, const std::string& xml) {
  if (xml.empty()) {
    state.SkipWithError("description not found");
    return;
  }
  Clock::duration parse{}, phase[4]{}, clock{};
  for (auto _ : state) {
    const auto c0 = Clock::now();
    const auto t0 = Clock::now();
    clock += t0 - c0;
    {
      pugi::xml_document document;
      benchmark::DoNotOptimize(
          document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_trim_pcdata).status);
    }
    const auto t1 = Clock::now();
    GenApi::INodeMap* map;
    Clock::duration p[4];
    {
      const GenApi::gcstring text(xml);
      const auto t2 = Clock::now();
      GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, text.data(), text.size());
      const auto t3 = Clock::now();
      map = factory.CreateNodeMap("Device");
      const auto t4 = Clock::now();
      p[0] = t2 - t1;
      p[1] = t3 - t2;
      p[2] = t4 - t3;
    }
    const auto t5 = Clock::now();
    dynamic_cast<GenApi::IDestroy&>(*map).Destroy();
    p[3] = Clock::now() - t5;
    parse += t1 - t0;
    for (int i = 0; i < 4; ++i) phase[i] += p[i];
  }
  const double n = static_cast<double>(state.iterations());
  const auto us = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  const auto x = [&parse](Clock::duration d) { return static_cast<double>(d.count()) / static_cast<double>(parse.count()); };
  const char* const names[] = {"convert", "parse", "build", "destroy"};
  state.counters["pugixml_us"] = us(parse);
  state.counters["clock_us"] = us(clock);
  for (int i = 0; i < 4; ++i) {
    state.counters[std::string(names[i]) + "_us"] = us(phase[i]);
    state.counters[std::string(names[i]) + "_x"] = x(phase[i]);
  }
}

const char* const kFiles[] = {
    "testing/gigecam/resources/gigecam.xml",
    "build:tessaron/descriptions/ApiParametersSock.xml",
    "build:tessaron/descriptions/ApiParametersWin.xml",
    "build:tessaron/descriptions/ApiParametersLinux.xml",
    "build:tessaron/descriptions/DeviceStatisticsGEV.xml",
    "build:tessaron/descriptions/DeviceStatisticsU3V.xml",
    "tessaron/resources/genicam/xml/GenApi/Generic/GigEVisionMandatory.xml",
};

// The two largest real cameras' descriptions of the folder beside the tree.
std::vector<std::string> LargestCameraDescriptions() {
  std::vector<std::pair<off_t, std::string>> files;
  if (DIR* dir = ::opendir(GENAPI_CAMERA_XML_DIR)) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string path = std::string(GENAPI_CAMERA_XML_DIR) + "/" + e->d_name;
      struct stat st {};
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0 && ::stat(path.c_str(), &st) == 0)
        files.emplace_back(st.st_size, path);
    }
    ::closedir(dir);
  }
  std::sort(files.rbegin(), files.rend());
  std::vector<std::string> largest;
  for (size_t i = 0; i < files.size() && i < 2; ++i) largest.push_back(files[i].second);
  return largest;
}

const int kRegistered = [] {
  std::vector<std::string> paths;
  for (const char* file : kFiles) {
    // "build:" names a description that Tessaron's build generates.
    const std::string f = file;
    paths.push_back(f.rfind("build:", 0) == 0 ? std::string(DS_BINARY_DIR) + "/" + f.substr(6)
                                              : std::string(DS_SOURCE_DIR) + "/" + f);
  }
  const std::vector<std::string> cameras = LargestCameraDescriptions();
  if (cameras.empty())
    benchmark::RegisterBenchmark("LoadAgainstParse/cameras", [](benchmark::State& state) {
      state.SkipWithError("no camera descriptions in " GENAPI_CAMERA_XML_DIR);
    });
  paths.insert(paths.end(), cameras.begin(), cameras.end());
  for (const std::string& path : paths) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("LoadAgainstParse/" + name).c_str(),
                                 [path](benchmark::State& state) { LoadAgainstParse(state, ReadFile(path)); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("LoadAgainstParse/synthetic_1MB",
                               [](benchmark::State& state) { LoadAgainstParse(state, Description()); })
      ->Unit(benchmark::kMillisecond);
  std::vector<std::string> phased = {std::string(DS_SOURCE_DIR) + "/testing/gigecam/resources/gigecam.xml",
                                     std::string(DS_SOURCE_DIR) +
                                         "/tessaron/resources/genicam/xml/GenApi/Generic/GigEVisionMandatory.xml"};
  phased.insert(phased.end(), cameras.begin(), cameras.end());
  for (const std::string& path : phased) {
    benchmark::RegisterBenchmark(("LoadPhases/" + path.substr(path.find_last_of('/') + 1)).c_str(),
                                 [path](benchmark::State& state) { LoadPhases(state, ReadFile(path)); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("LoadPhases/synthetic_1MB",
                               [](benchmark::State& state) { LoadPhases(state, Description()); })
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

// Registers that share one address are linked to each other when loaded:
// 16000 IntRegs at address 0 against 16000 at distinct addresses.
std::string IntRegs(int count, bool sharedAddress) {
  std::string s =
      "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"Bench\" "
      "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\">\n<Port Name=\"Device\"/>\n";
  for (int i = 0; i < count; ++i)
    s += "<IntReg Name=\"R" + std::to_string(i) + "\"><Address>" + std::to_string(sharedAddress ? 0 : 4 * i) +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>\n";
  return s + "</RegisterDescription>\n";
}

void BM_LoadRegisters(benchmark::State& state) {
  const std::string xml = IntRegs(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    GenApi::CNodeMapRef map("Device");
    map._LoadXMLFromString(xml);
    benchmark::DoNotOptimize(map._Ptr);
  }
}
BENCHMARK(BM_LoadRegisters)->ArgNames({"registers", "shared"})->Args({16000, 0})->Args({16000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
