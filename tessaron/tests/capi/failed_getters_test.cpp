// Every C getter that fails leaves its outputs empty: 0, false, an empty
// text, no list, no image, zeroed bytes; never what the caller's variables
// held before, nor what an earlier call left in the thread's result slots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/DeviceFixture.h"
#include "params/CParams.h"
#include "tessaron/tessaron.h"

namespace tsx {
namespace {

// The outputs a getter may write, filled with values a failure must not
// leave behind.
struct Outs {
  // Like the other start values, this differs from the empty result, so an output the getter did
  // not touch fails the check.
  int64_t i = 0x5A5A5A5A;
  double f = 7.25;
  int32_t rep = 77;
  // The empty boolean is false, so this one has to start as true.
  bool b = true;
  const char* text = "stale";
  const char* text2 = "stale";
  // The list pointers start at this object's own junk member: an address that is not null and that
  // the checks only compare, never follow. A copy of an Outs would still point into the original,
  // so it is passed by reference.
  const char** texts = reinterpret_cast<const char**>(&junk);
  TSX_NODE_HANDLE* nodes = reinterpret_cast<TSX_NODE_HANDLE*>(&junk);
  uint32_t count = 9;  // a list's count, whatever its C type
  uint32_t u = 0xA5A5A5A5;
  uint8_t bytes[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  TSX_IMAGE_HANDLE image = reinterpret_cast<TSX_IMAGE_HANDLE>(&junk);
  int junk = 0;
};

// The kind says which fields of Outs a getter writes and therefore which ones ExpectEmpty looks
// at; the other fields keep their start values and are ignored. A getter listed under the wrong
// kind would be judged by outputs it never had.
enum Kind { kInt, kFloat, kRep, kBool, kText, kTwoTexts, kTextList, kNodeList, kU32, kBytes, kImage };

struct Getter {
  const char* what;
  Kind kind;
  // Returns the C function's own result, which RunAll expects to be false.
  std::function<bool(Outs&)> call;
};

void ExpectEmpty(const Getter& g, const Outs& o) {
  // Adds the getter's name to each failure reported below. The checks inside the switch name only
  // the field, which many getters share.
  SCOPED_TRACE(g.what);
  switch (g.kind) {
    case kInt: EXPECT_EQ(o.i, 0); break;
    case kFloat: EXPECT_EQ(o.f, 0.0); break;
    case kRep: EXPECT_EQ(o.rep, 0); break;
    case kBool: EXPECT_FALSE(o.b); break;
    // Checks the second text here and falls through for the first, so both must be empty.
    case kTwoTexts:
      ASSERT_NE(o.text2, nullptr);
      EXPECT_STREQ(o.text2, "");
      [[fallthrough]];
    case kText:
      // A failed text getter must give an empty string and not null, so that callers can print or
      // compare it unchecked. An ASSERT leaves only this function, and RunAll goes on with the
      // next getter.
      ASSERT_NE(o.text, nullptr);
      EXPECT_STREQ(o.text, "");
      break;
    case kTextList:
      // Pointer and count have to be cleared together: a count left at 9 beside a null list would
      // lead a caller's loop through null.
      EXPECT_EQ(o.texts, nullptr);
      EXPECT_EQ(o.count, 0u);
      break;
    case kNodeList:
      EXPECT_EQ(o.nodes, nullptr);
      EXPECT_EQ(o.count, 0u);
      break;
    case kU32: EXPECT_EQ(o.u, 0u); break;
    case kBytes:
      // All eight bytes are checked, so clearing only the first few is not enough.
      for (uint8_t byte : o.bytes) EXPECT_EQ(byte, 0);
      break;
    case kImage: EXPECT_EQ(o.image, nullptr); break;
  }
}

void RunAll(const std::vector<Getter>& getters) {
  for (const Getter& g : getters) {
    // A fresh object for each getter. With a shared one, outputs cleared by one getter would hide
    // that the next one leaves them alone.
    Outs o;
    // Not an ASSERT: the outputs are still checked and the remaining getters still run when one
    // wrongly succeeds.
    EXPECT_FALSE(g.call(o)) << g.what;
    ExpectEmpty(g, o);
  }
}

// To be run with the device connected and a name it does not have, so that the calls fail because
// of the name and not for want of a connection. The image getter takes no name; it fails because
// no acquisition was started. The lambdas copy the handle and the name's pointer, so both must
// stay valid until the list has run.
std::vector<Getter> DeviceGetters(TSX_DEVICE_HANDLE d, const char* n) {
  return {
      {"device integer", kInt, [=](Outs& o) { return tsx_IDevice_GetIntegerNodeValue(d, n, &o.i); }},
      {"device integer min", kInt, [=](Outs& o) { return tsx_IDevice_GetIntegerNodeMin(d, n, &o.i); }},
      {"device integer max", kInt, [=](Outs& o) { return tsx_IDevice_GetIntegerNodeMax(d, n, &o.i); }},
      {"device integer increment", kInt, [=](Outs& o) { return tsx_IDevice_GetIntegerNodeIncrement(d, n, &o.i); }},
      {"device integer representation", kRep,
       [=](Outs& o) { return tsx_IDevice_GetIntegerNodeRepresentation(d, n, &o.rep); }},
      {"device float", kFloat, [=](Outs& o) { return tsx_IDevice_GetFloatNodeValue(d, n, &o.f); }},
      {"device float min", kFloat, [=](Outs& o) { return tsx_IDevice_GetFloatNodeMin(d, n, &o.f); }},
      {"device float max", kFloat, [=](Outs& o) { return tsx_IDevice_GetFloatNodeMax(d, n, &o.f); }},
      {"device float increment", kFloat, [=](Outs& o) { return tsx_IDevice_GetFloatNodeIncrement(d, n, &o.f); }},
      {"device float representation", kRep,
       [=](Outs& o) { return tsx_IDevice_GetFloatNodeRepresentation(d, n, &o.rep); }},
      {"device float unit", kText, [=](Outs& o) { return tsx_IDevice_GetFloatNodeUnit(d, n, &o.text); }},
      {"device string", kText, [=](Outs& o) { return tsx_IDevice_GetStringNodeValue(d, n, &o.text); }},
      {"device string max length", kInt, [=](Outs& o) { return tsx_IDevice_GetStringNodeMaxLength(d, n, &o.i); }},
      {"device boolean", kBool, [=](Outs& o) { return tsx_IDevice_GetBooleanNodeValue(d, n, &o.b); }},
      {"device command done", kBool, [=](Outs& o) { return tsx_IDevice_CommandNodeIsDone(d, n, &o.b); }},
      {"device enum values", kTextList,
       [=](Outs& o) { return tsx_IDevice_GetEnumNodeValuesList(d, n, &o.texts, &o.count); }},
      {"device enum entries", kNodeList,
       [=](Outs& o) { return tsx_IDevice_GetEnumNodeEntriesList(d, n, &o.nodes, &o.count); }},
      {"device image", kImage, [=](Outs& o) { return tsx_IDevice_GetImageInfo(d, &o.image); }},
  };
}

// The same questions put to a node tree, which needs no camera. There is no image entry, and the
// list getters here count in int32_t, while those of the device write to the uint32_t count
// directly.
std::vector<Getter> TreeGetters(TSX_NODETREE_HANDLE t, const char* n) {
  return {
      {"tree integer", kInt, [=](Outs& o) { return tsx_INodeTree_GetIntegerNodeValue(t, n, &o.i); }},
      {"tree integer min", kInt, [=](Outs& o) { return tsx_INodeTree_GetIntegerNodeMin(t, n, &o.i); }},
      {"tree integer max", kInt, [=](Outs& o) { return tsx_INodeTree_GetIntegerNodeMax(t, n, &o.i); }},
      {"tree integer increment", kInt, [=](Outs& o) { return tsx_INodeTree_GetIntegerNodeIncrement(t, n, &o.i); }},
      {"tree integer representation", kRep,
       [=](Outs& o) { return tsx_INodeTree_GetIntegerNodeRepresentation(t, n, &o.rep); }},
      {"tree float", kFloat, [=](Outs& o) { return tsx_INodeTree_GetFloatNodeValue(t, n, &o.f); }},
      {"tree float min", kFloat, [=](Outs& o) { return tsx_INodeTree_GetFloatNodeMin(t, n, &o.f); }},
      {"tree float max", kFloat, [=](Outs& o) { return tsx_INodeTree_GetFloatNodeMax(t, n, &o.f); }},
      {"tree float increment", kFloat, [=](Outs& o) { return tsx_INodeTree_GetFloatNodeIncrement(t, n, &o.f); }},
      {"tree float representation", kRep,
       [=](Outs& o) { return tsx_INodeTree_GetFloatNodeRepresentation(t, n, &o.rep); }},
      {"tree float unit", kText, [=](Outs& o) { return tsx_INodeTree_GetFloatNodeUnit(t, n, &o.text); }},
      {"tree string", kText, [=](Outs& o) { return tsx_INodeTree_GetStringNodeValue(t, n, &o.text); }},
      {"tree string max length", kInt, [=](Outs& o) { return tsx_INodeTree_GetStringNodeMaxLength(t, n, &o.i); }},
      {"tree boolean", kBool, [=](Outs& o) { return tsx_INodeTree_GetBooleanNodeValue(t, n, &o.b); }},
      {"tree command done", kBool, [=](Outs& o) { return tsx_INodeTree_CommandNodeIsDone(t, n, &o.b); }},
      {"tree enum values", kTextList,
       [=](Outs& o) {
         // A local of the type the function wants, started at 9 like Outs::count, so a count the
         // call leaves alone arrives as 9 and fails.
         int32_t count = 9;
         // The result is kept in a variable because the count has to be carried over after the
         // call and before the return.
         const bool ok = tsx_INodeTree_GetEnumNodeValuesList(t, n, &o.texts, &count);
         o.count = uint32_t(count);
         return ok;
       }},
      {"tree enum entries", kNodeList,
       [=](Outs& o) {
         int32_t count = 9;
         const bool ok = tsx_INodeTree_GetEnumNodeEntriesList(t, n, &o.nodes, &count);
         // Copied whatever the call returned, since the failing case is the one under test. A
         // negative count would turn into a large unsigned number and fail as well.
         o.count = uint32_t(count);
         return ok;
       }},
  };
}

// A category has no value of any kind (a float increment, 1.0, every node
// has).
std::vector<Getter> NodeGetters(TSX_NODE_HANDLE c) {
  // Here the node does exist, so the calls must fail because of its kind and not because a lookup
  // found nothing. The property getter is the exception: it fails on the property's name.
  return {
      {"node integer", kInt, [=](Outs& o) { return tsx_INode_GetIntegerNodeValue(c, &o.i); }},
      {"node integer min", kInt, [=](Outs& o) { return tsx_INode_GetIntegerNodeMin(c, &o.i); }},
      {"node integer max", kInt, [=](Outs& o) { return tsx_INode_GetIntegerNodeMax(c, &o.i); }},
      {"node integer increment", kInt, [=](Outs& o) { return tsx_INode_GetIntegerNodeIncrement(c, &o.i); }},
      {"node integer representation", kRep, [=](Outs& o) { return tsx_INode_GetIntegerNodeRepresentation(c, &o.rep); }},
      {"node float", kFloat, [=](Outs& o) { return tsx_INode_GetFloatNodeValue(c, &o.f); }},
      {"node float min", kFloat, [=](Outs& o) { return tsx_INode_GetFloatNodeMin(c, &o.f); }},
      {"node float max", kFloat, [=](Outs& o) { return tsx_INode_GetFloatNodeMax(c, &o.f); }},
      {"node float representation", kRep, [=](Outs& o) { return tsx_INode_GetFloatNodeRepresentation(c, &o.rep); }},
      {"node float unit", kText, [=](Outs& o) { return tsx_INode_GetFloatNodeUnit(c, &o.text); }},
      {"node string", kText, [=](Outs& o) { return tsx_INode_GetStringNodeValue(c, &o.text); }},
      {"node string max length", kInt, [=](Outs& o) { return tsx_INode_GetStringNodeMaxLength(c, &o.i); }},
      {"node boolean", kBool, [=](Outs& o) { return tsx_INode_GetBooleanNodeValue(c, &o.b); }},
      {"node command done", kBool, [=](Outs& o) { return tsx_INode_CommandNodeIsDone(c, &o.b); }},
      {"node register address", kInt, [=](Outs& o) { return tsx_INode_GetRegisterNodeAddress(c, &o.i); }},
      {"node register length", kInt, [=](Outs& o) { return tsx_INode_GetRegisterNodeLength(c, &o.i); }},
      {"node register bytes", kBytes,
       [=](Outs& o) { return tsx_INode_GetRegisterNodeValue(c, o.bytes, int64_t(sizeof o.bytes)); }},
      {"node property", kTwoTexts,
       [=](Outs& o) { return tsx_INode_GetProperty(c, "NoSuchProperty", &o.text, &o.text2); }},
      {"node enum values", kTextList,
       [=](Outs& o) {
         int32_t count = 9;
         const bool ok = tsx_INode_GetEnumNodeValuesList(c, &o.texts, &count);
         // Without this line the count in Outs would stay at 9 and the check would fail even for a
         // getter that cleared its own.
         o.count = uint32_t(count);
         return ok;
       }},
      {"node enum entries", kNodeList,
       [=](Outs& o) {
         int32_t count = 9;
         const bool ok = tsx_INode_GetEnumNodeEntriesList(c, &o.nodes, &count);
         o.count = uint32_t(count);
         return ok;
       }},
  };
}

TEST(FailedGetters, LeaveTheirOutputsEmpty) {
  TSX_REQUIRE_NETNS();
  test::DeviceRig rig;
  ASSERT_TRUE(rig.found());
  // The cast to the interface comes first because a handle stands for an IDevice pointer. A base
  // class can lie at another address than the whole object; static_cast allows for that,
  // reinterpret_cast does not. The tree handle below is made in the same way.
  TSX_DEVICE_HANDLE d = reinterpret_cast<TSX_DEVICE_HANDLE>(static_cast<IDevice*>(&rig.device()));
  // The handles for the tree, its root and the selector all refer to this local object, so it has
  // to outlive each use of them.
  CParameterSet set("CSimpleLUTTableParams");
  TSX_NODETREE_HANDLE tree = reinterpret_cast<TSX_NODETREE_HANDLE>(static_cast<INodeTree*>(&set));
  TSX_NODE_HANDLE root = tsx_INodeTree_GetRootNode(tree);
  // An enumeration with a text value, used only for calls that must succeed; the failing node
  // calls go to the root.
  TSX_NODE_HANDLE selector = tsx_INodeTree_GetNode(tree, "LUTSelector");
  ASSERT_TRUE(root && selector);

  // The slots belong to a thread, so the priming calls and the failing ones stand in one lambda
  // and run on the same thread. Split over two calls, the stale results might lie in slots the
  // getters never look at.
  rig.In([&] {
    ASSERT_TRUE(tsx_IDevice_Connect(d));
    // Texts and lists in this thread's slots, which a failed call must not
    // hand out again.
    Outs primed;
    // Each of these calls must succeed, or there would be nothing stale to hand out. That they
    // overwrite each other's pointers in primed does not matter: only what they leave inside the
    // library counts.
    ASSERT_TRUE(tsx_IDevice_GetStringNodeValue(d, "DeviceModelName", &primed.text));
    ASSERT_TRUE(tsx_IDevice_GetFloatNodeUnit(d, "ExposureTime", &primed.text));
    ASSERT_TRUE(tsx_IDevice_GetEnumNodeValuesList(d, "PixelFormat", &primed.texts, &primed.count));
    ASSERT_TRUE(tsx_IDevice_GetEnumNodeEntriesList(d, "PixelFormat", &primed.nodes, &primed.count));
    ASSERT_TRUE(tsx_INodeTree_GetStringNodeValue(tree, "LUTSelector", &primed.text));
    // The tree and node functions take an int32_t count, so primed.count cannot be passed to them.
    int32_t count = 0;
    ASSERT_TRUE(tsx_INodeTree_GetEnumNodeValuesList(tree, "LUTSelector", &primed.texts, &count));
    ASSERT_TRUE(tsx_INodeTree_GetEnumNodeEntriesList(tree, "LUTSelector", &primed.nodes, &count));
    ASSERT_TRUE(tsx_INode_GetStringNodeValue(selector, &primed.text));
    // The one getter with two texts, asked here for a property that exists; the failing call later
    // asks the same node for one that does not.
    ASSERT_TRUE(tsx_INode_GetProperty(root, "Name", &primed.text, &primed.text2));
    ASSERT_TRUE(tsx_INode_GetEnumNodeValuesList(selector, &primed.texts, &count));
    ASSERT_TRUE(tsx_INode_GetEnumNodeEntriesList(selector, &primed.nodes, &count));

    // Run while the device is still connected; after the disconnect below, these calls could fail
    // for another reason than the unknown name.
    RunAll(DeviceGetters(d, "NoSuchFeature"));
    RunAll(TreeGetters(tree, "NoSuchFeature"));
    RunAll(NodeGetters(root));

    // Register and memory reads fail once the device is disconnected.
    ASSERT_TRUE(tsx_IDevice_Disconnect(d));
    const uint32_t address = 0x0D04;  // the first stream channel's packet size
    // These lambdas capture by reference, unlike those in the lists above. That is sound because
    // the list is built and run within this one statement, while d and address are alive. The
    // address itself is a valid one, so the missing connection is what makes the three reads fail.
    RunAll({
        {"register", kU32, [&](Outs& o) { return tsx_IDevice_GetRegister(d, address, &o.u, nullptr, 0.2, true); }},
        {"registers", kU32,
         [&](Outs& o) { return tsx_IDevice_GetRegisterMulti(d, 1, &address, &o.u, nullptr, 0.2, true); }},
        {"memory", kBytes,
         [&](Outs& o) { return tsx_IDevice_GetMemory(d, address, sizeof o.bytes, o.bytes, nullptr, 0.2, true); }},
    });
  });
}

}  // namespace
}  // namespace tsx
