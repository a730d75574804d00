// Node callbacks: which nodes they run for, when, and how they are removed.
#include <gtest/gtest.h>

#include <thread>

#include "test_port.h"

namespace {

using namespace GenApi;
using genapi_test::Device;

// WidthReg, Width and PayloadSize form a chain in which each depends on the one before. Lock
// decides the access mode of Gain, and Unrelated depends on nothing.
const char* const kNodes = R"(
  <IntReg Name="WidthReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Width"><pValue>WidthReg</pValue></Integer>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><Formula>W * 2</Formula></IntSwissKnife>
  <Integer Name="Unrelated"><Value>0</Value></Integer>
  <Integer Name="Lock"><Value>0</Value></Integer>
  <Integer Name="Gain"><pIsLocked>Lock</pIsLocked><Value>1</Value></Integer>
)";

// Notes which nodes were reported, in order, and for each whether the lock was held. It keeps a
// reference to the lock, so the node map has to outlive it.
class Recorder {
 public:
  explicit Recorder(CLock& lock) : m_lock(lock) {}
  void OnChange(INode* node) {
    names.push_back(node->GetName());
    // An inside-lock callback runs with the node map's lock held by this
    // thread: another thread cannot take it now.
    bool otherThreadGotLock = true;
    std::thread([&] {
      otherThreadGotLock = m_lock.TryLock();
      if (otherThreadGotLock) m_lock.Unlock();
    }).join();
    // The thread has been joined, so its result can be read without further synchronisation.
    heldLock.push_back(!otherThreadGotLock);
  }
  std::vector<std::string> names;
  std::vector<bool> heldLock;

 private:
  CLock& m_lock;
};

// Covers three causes: a written value, a changed access mode and an invalidated register. Each
// node concerned is reported once, Width before the PayloadSize computed from it.
TEST(Callbacks, RunForTheChangedNodeAndItsDependents) {
  Device d(kNodes);
  Recorder recorder(d.map._Ptr->GetLock());
  std::vector<CallbackHandleType> handles;
  for (const char* name : {"Width", "PayloadSize", "Unrelated", "Gain"})
    handles.push_back(Register(d.Node(name), recorder, &Recorder::OnChange, cbPostInsideLock));

  CIntegerPtr(d.Node("Width"))->SetValue(8);
  EXPECT_EQ(recorder.names, (std::vector<std::string>{"Width", "PayloadSize"}));
  EXPECT_EQ(recorder.heldLock, (std::vector<bool>{true, true}));

  recorder.names.clear();
  CIntegerPtr(d.Node("Lock"))->SetValue(1);  // Gain's access mode changes
  EXPECT_EQ(recorder.names, (std::vector<std::string>{"Gain"}));
  EXPECT_EQ(d.Node("Gain")->GetAccessMode(), RO);

  recorder.names.clear();
  // Nothing is written here; losing the cached value is enough to count as a change for the nodes
  // above the register.
  CNodePtr(d.Node("WidthReg"))->InvalidateNode();
  EXPECT_EQ(recorder.names, (std::vector<std::string>{"Width", "PayloadSize"}));

  for (CallbackHandleType h : handles) Deregister(h);
  recorder.names.clear();
  CIntegerPtr(d.Node("Width"))->SetValue(9);
  EXPECT_TRUE(recorder.names.empty());
  EXPECT_THROW(Deregister(handles[0]), LogicalErrorException);  // already removed
}

// The lock is tried from a second thread while the callback is still running, which shows that it
// has already been released by then.
TEST(Callbacks, OutsideLockRunsAfterTheLockIsReleased) {
  Device d(kNodes);
  CLock& lock = d.map._Ptr->GetLock();
  bool ran = false, lockFree = false;
  Register(
      d.Node("Width"),
      [&](INode*) {
        ran = true;
        std::thread([&] {
          lockFree = lock.TryLock();
          if (lockFree) lock.Unlock();
        }).join();
      },
      cbPostOutsideLock);
  CIntegerPtr(d.Node("Width"))->SetValue(3);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(lockFree);
}

TEST(Callbacks, ErrorOfAnInsideCallbackReachesTheWriter) {
  Device d(kNodes);
  Register(d.Node("PayloadSize"), [](INode*) { throw RUNTIME_EXCEPTION("refused by the listener"); });
  EXPECT_THROW(CIntegerPtr(d.Node("Width"))->SetValue(4), RuntimeException);
  // The callback runs after the write, so its exception reaches the caller but does not undo the
  // value.
  EXPECT_EQ(d.port.Get32(0), 4u);  // the write itself happened
  CIntegerPtr(d.Node("Unrelated"))->SetValue(1);  // nothing left queued
}

TEST(Callbacks, CallbackMayReadNodesAndDeregisterItself) {
  Device d(kNodes);
  int64_t seen = -1;
  CallbackHandleType handle = 0;
  // The callback captures handle by reference, because its value is known only once Register has
  // returned. The first write of 21 gives 2 * 21 = 42.
  handle = Register(d.Node("PayloadSize"), [&](INode* node) {
    seen = CIntegerPtr(node)->GetValue();
    Deregister(handle);
  });
  CIntegerPtr(d.Node("Width"))->SetValue(21);
  EXPECT_EQ(seen, 42);
  CIntegerPtr(d.Node("Width"))->SetValue(5);
  // The second write would give 10; seen stays at 42 because the callback removed itself.
  EXPECT_EQ(seen, 42);
}

TEST(Callbacks, RegisterRefusesANullNode) {
  Device d(kNodes);
  Recorder recorder(d.map._Ptr->GetLock());
  // Refused when registering, so the mistake shows up at once and not as a callback that stays
  // silent.
  EXPECT_THROW(Register(d.Node("NoSuchNode"), recorder, &Recorder::OnChange), LogicalErrorException);
}

TEST(Callbacks, HandleOfADestroyedMapIsRefused) {
  CallbackHandleType handle;
  {
    // The device ends with this block, while the handle lives on and is used after it.
    Device d(kNodes);
    handle = Register(d.Node("Width"), [](INode*) {});
  }
  EXPECT_THROW(Deregister(handle), LogicalErrorException);
}

}  // namespace
