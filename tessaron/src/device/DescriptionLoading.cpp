// The GenICam description of a device: the caller's own file, the file the
// device announces in its URL registers (in its memory, plain or zipped, or
// under the GenICam root folder), or the mandatory registers of every GigE
// Vision device.
#include <cctype>
#include <cstring>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "util/SystemUtilities.h"
#include "zip/ZipReader.h"

namespace tsx {

using namespace gvcp;

namespace {

constexpr const char* kCacheVariable = "TESSARON_GENICAM_CACHE_V3_0";
constexpr const char* kGenApiCacheVariable = "GENICAM_CACHE_V3_0";
constexpr const char* kXmlRootPrefix = "$(TESSARON_GENICAM_ROOT_V3_0)/xml/GenApi/";
constexpr const char* kZipRootPrefix = "%TESSARON_GENICAM_ROOT_V3_0%/xml/GenApi/";
constexpr std::size_t kMaxExpandedPath = 260;
constexpr const char* kMandatoryUrl = "file:Generic/GigEVisionMandatory.xml";
constexpr const char* kMandatoryMessage = "Unable to locate GenICam xml file. Loading mandatory registers";
// No description that a device announces is allowed to be larger.
constexpr uint32_t kMaxDescriptionSize = 64u << 20;
constexpr const char* kManifestMarker = "genicamCamera";  // the URL of a USB3 Vision manifest description
constexpr uint32_t kManifestReadPiece = 65528;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A path that a device names must stay below the GenICam root: relative,
// without a drive, without backslashes and without "..".
bool IsContainedPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Expands "%NAME%" from the environment into at most `limit` characters;
// false when a variable is unset or the result is too long.
bool ExpandPercentVariables(const std::string& text, std::size_t limit, std::string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return false;
    out.append(text, pos, open - pos);
    const std::string value = GetEnv(text.substr(open + 1, close - open - 1));
    if (value.empty()) return false;
    out += value;
    pos = close + 1;
  }
  return out.size() <= limit;
}

// The text of the one entry of a ZIP archive; false unless the archive holds
// exactly one entry of a known size within the limit.
bool SingleEntryText(ZipHandle* zip, std::string& text) {
  if (!zip) return false;
  bool ok = false;
  ZipEntry info;
  ZipEntry entry;
  if (ZipGetEntry(zip, -1, &info) == ZipOk && info.index == 1 && ZipGetEntry(zip, 0, &entry) == ZipOk &&
      entry.uncompressedSize > 0 && uint32_t(entry.uncompressedSize) <= kMaxDescriptionSize) {
    text.assign(std::size_t(entry.uncompressedSize), '\0');
    uint32_t delivered = 0;
    ok = ZipExtractToMemory(zip, 0, text.data(), uint32_t(text.size()), &delivered) == ZipOk &&
         delivered == text.size();
  }
  ZipClose(zip);
  return ok;
}

// Devices pad their files with zeros up to the announced length.
void TrimTrailingZeros(std::string& text) {
  const std::size_t end = text.find_last_not_of('\0');
  text.resize(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

std::string CDevice::GetDescriptionUrl() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_descriptionUrl;
}

bool CDevice::IsDescriptionLoaded() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_descriptionLoaded;
}

void CDevice::ResetNodeMap() {
  DeregisterNodeCallbacks();
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_nodeMap = std::make_shared<GenApi::CNodeMapRef>("Device");
  m_descriptionLoaded = false;
}

bool CDevice::LoadGenICamDescription() {
  const bool loaded = LoadCustomDescription() || LoadDeviceDescription() || LoadMandatoryDescription();
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_descriptionLoaded = loaded;
  return loaded;
}

bool CDevice::LoadCustomDescription() {
  if (m_api->GetGenICamXmlLocation() != 1) return false;
  const std::string path = m_api->GetGenICamXmlFile();
  if (path.size() < 8 || path.compare(path.size() - 4, 4, ".xml") != 0) return false;
  if (IsDescriptionLoaded()) {
    if (GetDescriptionUrl() == path) {
      GetNodeMap()->_InvalidateNodes();
      return true;
    }
    ResetNodeMap();
  }
  m_customDescription = true;
  if (!LoadDescriptionFromUrl("file:" + path)) {
    m_customDescription = false;
    m_api->Log(this, kLogTypeApi, kLogError, 0, "Unable to load custom GenICam XML file. Loading default XML.");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_descriptionUrl = path;
  return true;
}

bool CDevice::LoadDeviceDescription() {
  if (GetDeviceType() == kDeviceTypeU3V) return LoadManifestDescription();

  const auto readUrl = [this](uint32_t address, std::string& url) {
    char text[reg::kUrlSize];
    if (!GetMemory(address, reg::kUrlSize, text)) return false;
    url.assign(text, strnlen(text, sizeof text));
    return true;
  };
  std::string url;
  const bool firstRead = readUrl(reg::kFirstUrl, url);
  if (IsDescriptionLoaded()) {
    if (firstRead && url == GetDescriptionUrl()) {
      GetNodeMap()->_InvalidateNodes();
      return true;
    }
    ResetNodeMap();
  }
  if ((firstRead && LoadDescriptionFromUrl(url)) || (readUrl(reg::kSecondUrl, url) && LoadDescriptionFromUrl(url))) {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_descriptionUrl = url;
    return true;
  }
  return false;
}

// The description of a USB3 Vision camera: the first manifest entry whose
// file builds a node map. Files are read whole, in pieces that fit one
// transfer.
bool CDevice::LoadManifestDescription() {
  if (GetDescriptionUrl() == kManifestMarker) {
    GetNodeMap()->_InvalidateNodes();
    return true;
  }
  const U3VHandle handle = GetU3VHandle();
  U3VManifestEntry entry{};
  if (!u3v::DriverIoControlInOut(handle, u3v::kIoManifestEntry, &entry, sizeof entry)) return false;
  const auto count = uint32_t(entry.index);
  for (uint32_t n = 1; n <= count; ++n) {
    entry = U3VManifestEntry{};
    entry.index = n;
    if (!u3v::DriverIoControlInOut(handle, u3v::kIoManifestEntry, &entry, sizeof entry)) continue;
    if (entry.fileSize == 0 || entry.fileSize > kMaxDescriptionSize) continue;
    std::string text(std::size_t(entry.fileSize), ' ');
    bool read = true;
    for (std::size_t done = 0; read && done < text.size();) {
      const auto piece = uint32_t(std::min<std::size_t>(text.size() - done, kManifestReadPiece));
      read = GetMemoryU3V(entry.address + done, piece, text.data() + done);
      done += piece;
    }
    const bool zipped = ((entry.fileFormat >> 10) & 0x3F) == 1;
    if (zipped) {
      std::string unpacked;
      if (!read || !SingleEntryText(ZipOpenMemory(text.data(), text.size()), unpacked)) continue;
      text = std::move(unpacked);
    }
    try {
      const std::shared_ptr<GenApi::CNodeMapRef> map = GetNodeMap();
      map->_LoadXMLFromString(GenICam::gcstring(text));
      map->_Connect(this);
      std::lock_guard<std::mutex> lock(m_deviceMutex);
      m_xmlText = GenICam::gcstring(text);
      m_descriptionUrl = kManifestMarker;
      return true;
    } catch (const GenICam::GenericException&) {
      ResetNodeMap();
    }
  }
  return false;
}

bool CDevice::LoadMandatoryDescription() {
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_descriptionUrl.clear();
  }
  m_api->Log(this, kLogTypeApi, kLogWarning, 0, std::string(kMandatoryMessage) + "...");
  if (IsDescriptionLoaded() || GetNodeMap()->_Ptr) ResetNodeMap();
  const bool loaded = LoadDescriptionFromUrl(kMandatoryUrl);
  if (loaded) {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_descriptionUrl = kMandatoryUrl;
  }
  m_api->Log(this, kLogTypeApi, kLogWarning, 0, std::string(kMandatoryMessage) + (loaded ? " SUCCEED!" : " FAILED!"));
  return loaded;
}

bool CDevice::LoadDescriptionFromUrl(const std::string& url) {
  // Schemes and extensions are matched without regard to case; names and
  // paths are handed on as written.
  const std::string lower = ToLower(url);
  CheckCacheDirectory();
  const std::shared_ptr<GenApi::CNodeMapRef> map = GetNodeMap();
  const auto fromText = [&](const std::string& text) {
    map->_LoadXMLFromString(GenICam::gcstring(text));
    map->_Connect(this);
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_xmlText = GenICam::gcstring(text);
  };
  try {
    if (StartsWith(lower, "local:")) {
      std::string name;
      uint32_t address = 0, length = 0;
      std::string text;
      if (!ParseLocalUrl(url, name, address, length) || !ReadDeviceFile(name, address, length, text)) return false;
      fromText(text);
      return true;
    }
    if (StartsWith(lower, "file:")) {
      const std::string path = url.substr(5);
      if (!m_customDescription && !IsContainedPath(path)) return false;
      const std::string extension = Extension(ToLower(path));
      if (extension == "xml") {
        const std::string file = m_customDescription ? path : kXmlRootPrefix + path;
        map->_LoadXMLFromFile(file.c_str());
        map->_Connect(this);
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_descriptionFile = file.c_str();
        return true;
      }
      if (extension == "zip") {
        std::string prefix;
        if (!ExpandPercentVariables(kZipRootPrefix, kMaxExpandedPath, prefix)) return false;
        std::string text;
        SingleEntryText(ZipOpenFile((prefix + path).c_str()), text);
        fromText(text);  // an empty text fails in GenApi
        return true;
      }
      return false;
    }
    return false;  // web addresses and other schemes are not fetched
  } catch (const GenICam::GenericException&) {
    ResetNodeMap();
    return false;
  }
}

bool CDevice::ParseLocalUrl(const std::string& url, std::string& name, uint32_t& address, uint32_t& length) {
  if (!StartsWith(ToLower(url), "local:")) return false;
  const std::string rest = url.substr(6);
  const std::size_t first = rest.find(';');
  if (first == std::string::npos) return false;
  const std::size_t second = rest.find(';', first + 1);
  if (second == std::string::npos) return false;
  name = rest.substr(0, first);
  address = ParseNumber("0x" + rest.substr(first + 1, second - first - 1));
  length = ParseNumber("0x" + rest.substr(second + 1));
  return length != 0;
}

uint32_t CDevice::ParseNumber(const std::string& text) {
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  uint64_t value = 0;
  for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = value * (hex ? 16 : 10) + uint64_t(digit);
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;  // saturates rather than wrapping
  }
  return uint32_t(value);
}

bool CDevice::ReadDeviceFile(const std::string& name, uint32_t address, uint32_t length, std::string& text) {
  const std::string extension = Extension(ToLower(name));
  if (extension != "xml" && extension != "zip") return false;
  if (length == 0 || length > kMaxDescriptionSize || uint64_t(address) + length > 0x100000000ull) return false;
  std::string bytes(length, '\0');
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = std::min<uint32_t>(length - done, kMaxMemoryCount);
    if (!GetMemory(address + done, piece, &bytes[done])) return false;
    done += piece;
  }
  if (extension == "xml") {
    TrimTrailingZeros(bytes);
    text = std::move(bytes);
    return true;
  }
  if (!SingleEntryText(ZipOpenMemory(bytes.data(), bytes.size()), text)) return false;
  TrimTrailingZeros(text);
  return true;
}

void CDevice::CheckCacheDirectory() {
  const std::string path = GetEnv(kCacheVariable);
  if (path.empty()) {
    // GenApi keeps its cache under a variable of its own, which is the one
    // to set.
    m_api->Log(this, kLogTypeApi, kLogInformation, 0,
               std::string(kCacheVariable) + " not set, you can optionally set the " + kGenApiCacheVariable +
                   " environment variable.");
    return;
  }
  if (!DirectoryExists(path) && !MakeDirectory(path))
    m_api->Log(this, kLogTypeCache, kLogError, 0,
               std::string(kCacheVariable) + " directory: " + path + " can not be created.");
}

}  // namespace tsx
