// The per-thread result block of the C interface, over the camera API's own
// parameter nodes, and the guarded creation of the process-wide objects.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "params/CParams.h"
#include "tessaron/tessaron.h"

namespace tsx {
namespace {

// Calls the C interface as a client does and checks how long returned texts and lists last, what
// output arguments hold after a failure, and how the process-wide objects come and go. Text
// getters return pointers into a block kept per thread, which later calls overwrite, so addresses
// are compared as well as contents. The fixture's tests and TearDown enter the same network
// namespace, so the camera API ends where it was created. Events reach a global list through a
// callback, and the mutex guarding that list is also held while the test reads it.
class ResultSlots : public ::testing::Test {
 protected:
  void SetUp() override { TSX_REQUIRE_NETNS(); }
  void TearDown() override {
    ns.Run([] { tsx_ExitCameraAPI(); });
  }
  netns::Namespace ns{"slots"};
};

TEST_F(ResultSlots, EachFunctionOwnsOneSlotPerThread) {
  ns.Run([] {
    TSX_API_HANDLE api = tsx_GetCameraAPI();
    ASSERT_TRUE(api);
    TSX_NODE_HANDLE resend = tsx_ICameraAPI_GetApiParametersNode(api, "EnablePacketResend");
    TSX_NODE_HANDLE ports = tsx_ICameraAPI_GetApiParametersNode(api, "StreamPorts");
    TSX_NODE_HANDLE location = tsx_ICameraAPI_GetApiParametersNode(api, "GenICamXMLLocation");
    ASSERT_TRUE(resend && ports && location);

    // The same slot: the first pointer now reads the second text.
    const char* first = tsx_INode_GetName(resend, false);
    EXPECT_STREQ(first, "EnablePacketResend");
    const char* second = tsx_INode_GetName(ports, false);
    // On two const char* this compares addresses, while EXPECT_STREQ compares the characters;
    // together they show that one buffer was rewritten.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "StreamPorts");
    // Different slots stay side by side.
    const char* tooltip = tsx_INode_GetToolTip(resend);
    EXPECT_NE(tooltip, first);
    EXPECT_STREQ(first, "StreamPorts");
    const char* gev = tsx_ICameraAPI_GetGevDriverVersion(api);
    const std::string gevText = gev;
    const char* u3v = tsx_ICameraAPI_GetU3VDriverVersion(api);
    EXPECT_EQ(gev, u3v);  // one shared slot
    EXPECT_STREQ(gev, tsx_ICameraAPI_GetU3VDriverVersion(api));

    // Another thread has its own block: its calls leave this thread's alone.
    const char* otherName = nullptr;
    const char* otherTooltip = nullptr;
    std::string otherText;
    std::thread([&] {
      otherName = tsx_INode_GetName(location, false);
      // The text is copied while its thread still runs, because the block belongs to that thread.
      // After the join only the addresses of otherName and otherTooltip are compared, never what
      // they point to.
      otherText = otherName;
      otherTooltip = tsx_INode_GetToolTip(location);
    }).join();
    EXPECT_EQ(otherText, "GenICamXMLLocation");
    EXPECT_NE(otherName, first);
    EXPECT_NE(otherTooltip, tooltip);
    EXPECT_STREQ(first, "StreamPorts");

    // Lists: an equal count reuses the array; none gives a null array.
    TSX_NODE_HANDLE* entries = nullptr;
    int32_t count = -1;
    ASSERT_TRUE(tsx_INode_GetEnumNodeEntriesList(location, &entries, &count));
    ASSERT_EQ(count, 2);
    TSX_NODE_HANDLE* again = nullptr;
    ASSERT_TRUE(tsx_INode_GetEnumNodeEntriesList(location, &again, &count));
    EXPECT_EQ(again, entries);
    // resend has no enum entries. again still holds the list from the call before, so the failing
    // call has to write both null and 0 itself.
    EXPECT_FALSE(tsx_INode_GetEnumNodeEntriesList(resend, &again, &count));
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(count, 0);

    const char** symbolics = nullptr;
    ASSERT_TRUE(tsx_INode_GetEnumNodeValuesList(location, &symbolics, &count));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(symbolics[0], "Default");
    EXPECT_STREQ(symbolics[1], "File");
    const char** none = symbolics;
    EXPECT_FALSE(tsx_INode_GetEnumNodeValuesList(resend, &none, &count));  // not the earlier list again
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(count, 0);

    const char** names = nullptr;
    uint32_t propertyCount = 0;
    // The macro binds its second operand by reference, so propertyCount is read after the call has
    // filled it in.
    EXPECT_EQ(tsx_INode_GetPropertyNames(resend, &names, &propertyCount), propertyCount);
    EXPECT_GT(propertyCount, 0u);

    // Preset to a text the slot does not hold, so the check below shows that the failing call
    // wrote the pointer.
    const char* unit = "x";
    EXPECT_FALSE(tsx_INode_GetFloatNodeUnit(nullptr, &unit));
    EXPECT_STREQ(unit, "");  // the slot's text: empty on this thread's first call
    const char* value = nullptr;
    EXPECT_TRUE(tsx_INode_GetStringNodeValue(resend, &value));
    EXPECT_TRUE(strcmp(value, "0") == 0 || strcmp(value, "1") == 0) << value;

    // The outputs start as a non-null pointer and 9, so an empty result passes only if the call
    // overwrites both.
    TSX_DEVICE_HANDLE* devices = reinterpret_cast<TSX_DEVICE_HANDLE*>(1);
    uint32_t deviceCount = 9;
    tsx_ICameraAPI_GetDeviceByIp(api, 0x0A000001, &devices, &deviceCount);
    EXPECT_EQ(devices, nullptr);
    EXPECT_EQ(deviceCount, 0u);
  });
}

// Four threads ask for both objects at once. The vectors have their full size beforehand and each
// thread writes only its own index, so the handles need no lock; they are compared after the
// joins.
TEST_F(ResultSlots, RacingCreatorsShareOneObject) {
  ns.Run([] {
    std::vector<TSX_API_HANDLE> apis(4);
    std::vector<TSX_IMAGEPROC_HANDLE> procs(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < apis.size(); ++i)
      threads.emplace_back([&, i] {
        apis[i] = tsx_GetCameraAPI();
        procs[i] = tsx_GetImageProcAPI();
      });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < apis.size(); ++i) {
      EXPECT_TRUE(apis[i]);
      EXPECT_EQ(apis[i], apis[0]);
      EXPECT_EQ(procs[i], procs[0]);
    }
    TSX_IMAGEPROC_HANDLE proc = procs[0];
    TSX_ALGORITHM_HANDLE* algorithms = reinterpret_cast<TSX_ALGORITHM_HANDLE*>(1);
    uint32_t count = 7;
    tsx_IImageProcAPI_GetAllAlgorithms(proc, &algorithms, &count);
    EXPECT_EQ(count, tsx_IImageProcAPI_GetAlgorithmCount(proc));
    // Valid indexes run from 0 to count - 1, so count is the first one past the end and gives
    // null.
    EXPECT_EQ(tsx_IImageProcAPI_GetAlgorithmByIndex(proc, count), nullptr);
    EXPECT_EQ(tsx_IImageProcAPI_GetAlgorithmByName(proc, "paintborder"), nullptr);  // not registered
    // Switched off only to mark this object: the one created after the exit has the setting on
    // again, which shows that no state was carried over.
    tsx_IImageProcAPI_SetUsingSSE(proc, false);
    EXPECT_FALSE(tsx_IImageProcAPI_IsUsingSSE(proc));
    tsx_ExitImageProcAPI();
    tsx_ExitImageProcAPI();  // none left: nothing to do
    TSX_IMAGEPROC_HANDLE fresh = tsx_GetImageProcAPI();
    EXPECT_TRUE(tsx_IImageProcAPI_IsUsingSSE(fresh));  // a new object
    tsx_ExitImageProcAPI();
  });
}

// The handles start as non-null values, so null can only come from the call. A caller can
// therefore test the tree handle without first checking the set.
TEST(SetHandles, ANullSetGivesANullTree) {
  TSX_NODETREE_HANDLE tree = reinterpret_cast<TSX_NODETREE_HANDLE>(1);
  tsx_IParams_GetINodeTreeHandle(nullptr, &tree);
  EXPECT_EQ(tree, nullptr);
  tree = reinterpret_cast<TSX_NODETREE_HANDLE>(1);
  tsx_IResults_GetINodeTreeHandle(nullptr, &tree);
  EXPECT_EQ(tree, nullptr);
}

// One callback call. The text is an owned copy, so it can be read after the callback has returned.
// The test expects kind 1 for a connection and 2 for a disconnection, with the device as object,
// and 3 for a log line.
struct Event {
  TSX_API_HANDLE api;
  void* object;
  uint32_t kind;
  std::string text;
};
std::mutex g_eventMutex;
std::vector<Event> g_events;
// A null text is stored as an empty string, since std::string must not be built from a null
// pointer.
void Record(TSX_API_HANDLE api, void* object, uint32_t kind, const TSX_EVENT_RECORD* record) {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  g_events.push_back({api, object, kind, record->text ? record->text : ""});
}
// Does nothing; it supplies a second function address, to try against the one already registered.
void Other(TSX_API_HANDLE, void*, uint32_t, const TSX_EVENT_RECORD*) {}

TEST(EventCallback, OneCallbackReceivesConnectionsAndLogs) {
  TSX_REQUIRE_NETNS();
  test::CameraNetwork network(1);
  network.InHost([&] {
    TSX_API_HANDLE api = tsx_GetCameraAPI();
    ASSERT_TRUE(api);
    ASSERT_TRUE(tsx_ICameraAPI_RegisterCallback(api, &Record));
    EXPECT_FALSE(tsx_ICameraAPI_RegisterCallback(api, &Other));  // one at a time
    // Only the registered function can be removed: this refusal leaves Record in place to receive
    // the events below.
    EXPECT_FALSE(tsx_ICameraAPI_UnregisterCallback(api, &Other));
    ASSERT_TRUE(tsx_ICameraAPI_FindGevDevice(api, test::CameraNetwork::CameraAddress(0), 1.0));
    TSX_DEVICE_HANDLE device = tsx_ICameraAPI_GetDeviceByMac(api, test::CameraNetwork::CameraMac(0));
    ASSERT_TRUE(device);
    ASSERT_TRUE(tsx_IDevice_Connect(device));
    ASSERT_TRUE(tsx_IDevice_Disconnect(device));
    EXPECT_TRUE(tsx_ICameraAPI_UnregisterCallback(api, &Record));
    EXPECT_TRUE(tsx_ICameraAPI_RegisterCallback(api, &Other));  // free again
    EXPECT_TRUE(tsx_ICameraAPI_UnregisterCallback(api, &Other));
    // Held to the end of the lambda, so also across tsx_ExitCameraAPI. Record locks the same
    // non-recursive mutex, so it has to be unregistered before this line.
    std::lock_guard<std::mutex> lock(g_eventMutex);
    bool connected = false, disconnected = false, logged = false;
    for (const Event& e : g_events) {
      EXPECT_EQ(e.api, api);
      connected = connected || (e.kind == 1 && e.object == device);
      disconnected = disconnected || (e.kind == 2 && e.object == device);
      if (e.kind == 3) {
        logged = true;
        EXPECT_NE(e.text.find(": "), std::string::npos) << e.text;  // category, ": ", message
      }
    }
    EXPECT_TRUE(connected);
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(logged);
    tsx_ExitCameraAPI();
  });
}

// The node-tree family over a parameter set reached through its set handle.
TEST(NodeTreeFunctions, ReachTheFeaturesOfASet) {
  CParameterSet set("CSimpleLUTTableParams");
  // The conversion to IParams* comes first because reinterpret_cast does not adjust an address:
  // the handle must be that of the IParams base, not of the whole set.
  IParams* params = &set;
  TSX_NODETREE_HANDLE tree = nullptr;
  tsx_IParams_GetINodeTreeHandle(reinterpret_cast<TSX_PARAMS_HANDLE>(params), &tree);
  ASSERT_TRUE(tree);
  EXPECT_EQ(reinterpret_cast<void*>(tree), static_cast<void*>(static_cast<INodeTree*>(&set)));
  EXPECT_TRUE(tsx_INodeTree_GetNode(tree, "LUTIndex"));
  EXPECT_FALSE(tsx_INodeTree_GetNode(tree, "NoSuchFeature"));
  EXPECT_TRUE(tsx_INodeTree_GetRootNode(tree));

  // An out-of-range value still counts as success: 70000 is stored as 65535, as both the node and
  // the set's own integer show.
  ASSERT_TRUE(tsx_INodeTree_SetIntegerNodeValue(tree, "LUTIndex", 70000));  // clamped to the maximum
  int64_t index = 0;
  ASSERT_TRUE(tsx_INodeTree_GetIntegerNodeValue(tree, "LUTIndex", &index));
  EXPECT_EQ(index, 65535);
  EXPECT_EQ(*set.Integer(2), 65535);
  EXPECT_TRUE(tsx_INodeTree_SetStringNodeValue(tree, "LUTSelector", "Blue"));  // name first, value second
  EXPECT_EQ(*set.Integer(1), 2);

  const char** symbolics = nullptr;
  int32_t count = 0;
  ASSERT_TRUE(tsx_INodeTree_GetEnumNodeValuesList(tree, "LUTSelector", &symbolics, &count));
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(symbolics[3], "Grayscale");
  TSX_NODE_HANDLE* entries = nullptr;
  ASSERT_TRUE(tsx_INodeTree_GetEnumNodeEntriesList(tree, "LUTSelector", &entries, &count));
  EXPECT_EQ(count, 4);
  EXPECT_FALSE(tsx_INodeTree_GetEnumNodeEntriesList(tree, "LUTIndex", &entries, &count));
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(count, 0);

  const char* a = nullptr;
  const char* b = nullptr;
  ASSERT_TRUE(tsx_INodeTree_GetStringNodeValue(tree, "LUTSelector", &a));
  ASSERT_TRUE(tsx_INodeTree_GetStringNodeValue(tree, "LUTIndex", &b));
  // Both calls use one slot, so a no longer reads the selector's text but the index written by the
  // second call.
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "65535");
  const char* unit = nullptr;
  EXPECT_FALSE(tsx_INodeTree_GetFloatNodeUnit(tree, "NoSuchFeature", &unit));
  EXPECT_TRUE(unit);  // the slot, also on failure
  EXPECT_TRUE(tsx_INodeTree_IsAvailable(tree, "SaveXML"));
  EXPECT_FALSE(tsx_INodeTree_IsImplemented(tree, "NoSuchFeature"));
  int64_t length = 0;
  ASSERT_TRUE(tsx_INodeTree_GetStringNodeMaxLength(tree, "LoadXML", &length));
  EXPECT_EQ(length, 261);
}

}  // namespace
}  // namespace tsx
