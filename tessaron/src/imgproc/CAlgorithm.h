#pragma once
// The common base of the algorithms: identity, the SSE and thread switches
// and the defaults for algorithms without parameter or result sets.
#include <string>

#include "tessaron/IAlgorithm.h"

namespace tsx {

class CImageProcAPI;

class CAlgorithm : public IAlgorithm {
 public:
  CAlgorithm(std::string name, std::string description, int32_t classNumber, CImageProcAPI* api)
      : m_api(api), m_name(std::move(name)), m_description(std::move(description)), m_class(classNumber) {}

  std::string GetName() override { return m_name; }
  std::string GetDescription() override { return m_description; }
  int32_t GetClass() override { return m_class; }
  bool CreateParams(IParams** params) override {
    if (params) *params = nullptr;
    return true;
  }
  bool DestroyParams(IParams*) override { return true; }
  bool CreateResults(IResults** results) override {
    if (results) *results = nullptr;
    return true;
  }
  bool DestroyResults(IResults*) override { return true; }
  bool IsUsingSSE() override { return m_useSSE; }
  void SetUsingSSE(bool use) override { m_useSSE = use; }
  // Whether a run may spread its rows over the library's worker pool (on
  // after construction); the output is the same either way.
  bool IsUsingThreads() const { return m_useThreads; }
  virtual void SetUsingThreads(bool use) { m_useThreads = use; }

 protected:
  // Deletes a set this algorithm created; true in every case.
  static bool DeleteNodeTree(INodeTree* tree) {
    delete tree;
    return true;
  }
  CImageProcAPI* Api() const { return m_api; }

 private:
  CImageProcAPI* m_api;
  std::string m_name;
  std::string m_description;
  int32_t m_class;
  bool m_useSSE = true;
  bool m_useThreads = true;
};

}  // namespace tsx
