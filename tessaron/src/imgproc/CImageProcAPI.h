#pragma once
#include <string>
#include <vector>

#include "tessaron/IImageProcAPI.h"

namespace tsx {

class CImageProcAPI : public IImageProcAPI {
 public:
  // One registry entry: the algorithm's name and description, the alias the
  // name table also holds (null for none), its class number, whether it gets
  // the API as back reference, and how to make it (null: not in this build).
  struct Registration {
    const char* name;
    const char* description;
    const char* alias;
    int32_t classNumber;
    bool backReference;
    IAlgorithm* (*make)(CImageProcAPI* api);
  };
  static const std::vector<Registration>& Registrations();

  CImageProcAPI();
  // A registry of these entries in their order (tests build their own).
  explicit CImageProcAPI(const std::vector<Registration>& registrations);
  virtual ~CImageProcAPI();
  CImageProcAPI(const CImageProcAPI&) = delete;
  CImageProcAPI& operator=(const CImageProcAPI&) = delete;

  IImageBitmap* CreateBitmap(IImageBitmap** bitmap) override;
  void DestroyBitmap(IImageBitmap* bitmap) override;
  std::vector<IAlgorithm*> GetAllAlgorithms() override { return m_algorithms; }
  uint32_t GetAlgorithmCount() override { return uint32_t(m_algorithms.size()); }
  IAlgorithm* GetAlgorithmByIndex(uint32_t index) override;
  IAlgorithm* GetAlgorithmByName(const std::string& name) override;
  bool ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination, IParams* params,
                        IResults* results) override;
  bool IsUsingSSE() override { return m_useSSE; }
  void SetUsingSSE(bool use) override;
  // The thread switch of every registered algorithm (CAlgorithm::SetUsingThreads).
  bool IsUsingThreads() const { return m_useThreads; }
  void SetUsingThreads(bool use);

 private:
  struct NameEntry {
    std::string name;
    IAlgorithm* algorithm;
  };
  std::vector<IAlgorithm*> m_algorithms;
  std::vector<NameEntry> m_names;
  bool m_useSSE = true;
  bool m_useThreads = true;
};

}  // namespace tsx
