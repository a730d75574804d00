// Builds node maps from a GenICam XML description held in a file or in memory.
#pragma once

#include <cstddef>
#include <memory>

#include "GenApi/INodeMap.h"

namespace GenApi {

enum ContentType_t { ContentType_Auto = 0, ContentType_Xml = 1, ContentType_ZippedXml = 2 };
enum CacheUsage_t { CacheUsage_Automatic = 0, CacheUsage_ForceWrite = 1, CacheUsage_ForceRead = 2, CacheUsage_Ignore = 3 };

class CNodeMapFactory {
 public:
  CNodeMapFactory();
  // Reads and parses the description at once; throws GenericException when
  // the file cannot be read or is not a well-formed GenICam description.
  // Zipped descriptions are not read here (unpack them first).
  CNodeMapFactory(ContentType_t ContentType, const gcstring& FileName, CacheUsage_t CacheUsage = CacheUsage_Automatic,
                  bool SuppressStringsOnLoad = false);
  CNodeMapFactory(ContentType_t ContentType, const void* pData, size_t Size,
                  CacheUsage_t CacheUsage = CacheUsage_Automatic, bool SuppressStringsOnLoad = false);
  CNodeMapFactory(const CNodeMapFactory&);
  CNodeMapFactory& operator=(const CNodeMapFactory&);
  ~CNodeMapFactory();

  // A new node map owned by the caller (destroy it through IDestroy, or hand
  // it to CNodeMapRef::_Attach). Throws when the description's nodes do not
  // link up (a reference to a missing node, a duplicate name, a bad value).
  INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device", bool DoReleaseCameraDescriptionFile = true);

  bool IsEmpty() const;
  bool IsLoaded() const;
  void ReleaseCameraDescriptionFile();

  struct Description;

 private:
  std::shared_ptr<const Description> m_Description;
};

// A description is read as cameras ship it: an optional element left empty
// (such as <Streamable/>) takes its default, with one warning line naming
// the node and the element; a required one still refuses the description.
// Warning lines go to standard error unless a handler is set (for the whole
// process; null restores standard error). Loads on several threads call the
// handler one at a time.
using LoadWarningHandler = void (*)(const char* line, void* context);
void SetLoadWarningHandler(LoadWarningHandler handler, void* context = nullptr);

}  // namespace GenApi
