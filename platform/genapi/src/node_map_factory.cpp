#include "GenApi/NodeMapFactory.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <pugixml.hpp>

#include "loader/loader.h"
#include "loader/parse_util.h"
#include "node_map.h"

namespace GenApi {

struct CNodeMapFactory::Description {
  // The text parsed in place (its NUL and impl::kTextPadding zero bytes
  // after it); the document's names and texts point into it.
  std::unique_ptr<char[]> text;
  size_t textSize = 0;  // with the NUL
  pugi::xml_document document;
  bool suppressStrings = false;
};

namespace {

bool LooksZipped(const void* data, size_t size) {
  return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

std::shared_ptr<CNodeMapFactory::Description> Parse(ContentType_t type, const void* data, size_t size,
                                                    bool suppressStrings) {
  if (type == ContentType_ZippedXml || (type == ContentType_Auto && LooksZipped(data, size)))
    throw RUNTIME_EXCEPTION("Zipped descriptions must be unpacked before they are loaded");
  auto description = std::make_shared<CNodeMapFactory::Description>();
  description->suppressStrings = suppressStrings;
  pugi::xml_parse_result result;
  if (size < 4) {
    // Too short for a description; pugixml's own copy keeps its encoding
    // guess and error exactly.
    result = description->document.load_buffer(data, size, impl::kParseOptions);
  } else {
    // The same bytes pugixml would copy for itself (the text and a NUL),
    // parsed where they are.
    description->textSize = size + 1;
    description->text.reset(new char[size + 1 + impl::kTextPadding]);
    std::memcpy(description->text.get(), data, size);
    std::memset(description->text.get() + size, 0, 1 + impl::kTextPadding);
    result = description->document.load_buffer_inplace(description->text.get(), size + 1, impl::kParseOptions);
  }
  if (!result)
    throw RUNTIME_EXCEPTION("The description is no well-formed XML: %s at offset %lld", result.description(),
                            static_cast<long long>(result.offset));
  if (std::strcmp(description->document.document_element().name(), "RegisterDescription") != 0)
    throw RUNTIME_EXCEPTION("The description's root element is <%s>, not <RegisterDescription>",
                            description->document.document_element().name());
  return description;
}

}  // namespace

CNodeMapFactory::CNodeMapFactory() = default;

CNodeMapFactory::CNodeMapFactory(ContentType_t ContentType, const gcstring& FileName, CacheUsage_t,
                                 bool SuppressStringsOnLoad) {
  std::ifstream file(FileName.c_str(), std::ios::binary);
  if (!file) throw RUNTIME_EXCEPTION("Cannot open the description file '%s'", FileName.c_str());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw RUNTIME_EXCEPTION("Cannot read the description file '%s'", FileName.c_str());
  m_Description = Parse(ContentType, text.data(), text.size(), SuppressStringsOnLoad);
}

CNodeMapFactory::CNodeMapFactory(ContentType_t ContentType, const void* pData, size_t Size, CacheUsage_t,
                                 bool SuppressStringsOnLoad) {
  if (!pData && Size) throw INVALID_ARGUMENT_EXCEPTION("NULL description data");
  m_Description = Parse(ContentType, pData, Size, SuppressStringsOnLoad);
}

CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;
CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool DoReleaseCameraDescriptionFile) {
  if (!m_Description) throw RUNTIME_EXCEPTION("The node map factory holds no description");
  // A map takes about three times its text's size in node memory: one
  // block of that size instead of a dozen growing ones.
  auto map = std::make_unique<impl::NodeMap>(DeviceName, 3 * m_Description->textSize);
  map->KeepAlive(m_Description);
  impl::Loader loader(*map, m_Description->suppressStrings);
  const char* text = m_Description->text.get();
  const impl::ParsedText parsed(text, text + m_Description->textSize);
  loader.Build(m_Description->document.document_element());
  if (DoReleaseCameraDescriptionFile) m_Description.reset();
  return map.release();
}

bool CNodeMapFactory::IsEmpty() const { return !m_Description; }
bool CNodeMapFactory::IsLoaded() const { return static_cast<bool>(m_Description); }
void CNodeMapFactory::ReleaseCameraDescriptionFile() { m_Description.reset(); }

}  // namespace GenApi
