/*
 * Records port writes and plays them back to a port in the order they were recorded. Each buffer
 * is copied on recording, so the caller may reuse it before the replay. Afterwards the values that
 * nodes cached through the port can be dropped, so that they are read anew.
 */
#include "GenApi/PortImpl.h"

#include "GenApi/PortWriteList.h"

namespace GenApi {

void CPortImpl::Replay(IPortWriteList* pPortRecorder, bool Invalidate) {
  // Without a recorder the call can still serve to invalidate.
  if (pPortRecorder) pPortRecorder->Replay(this);
  if (Invalidate) InvalidateNode();
}

void CPortImpl::InvalidateNode() {
  if (m_pPort) m_pPort->InvalidateNode();
}

void CPortWriteList::Write(const void* pBuffer, int64_t Address, int64_t Length) {
  // A null buffer is accepted for a length of zero and recorded as a write of no bytes.
  if (Length < 0 || (Length > 0 && !pBuffer)) throw INVALID_ARGUMENT_EXCEPTION("Invalid buffer for a recorded write");
  const auto* bytes = static_cast<const uint8_t*>(pBuffer);
  m_Entries.push_back({Address, std::vector<uint8_t>(bytes, bytes + Length)});
}

void CPortWriteList::Replay(IPort* pPort) {
  if (!pPort) throw INVALID_ARGUMENT_EXCEPTION("Replay to a NULL port");
  for (const Entry& e : m_Entries) pPort->Write(e.Data.data(), e.Address, static_cast<int64_t>(e.Data.size()));
}

}  // namespace GenApi
