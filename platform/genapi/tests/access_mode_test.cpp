// Access modes: the description's mode, the port's, conditions, locks and
// imposed modes, and their enforcement.
#include <gtest/gtest.h>

#include <string>

#include "test_port.h"

namespace {

using namespace GenApi;
using genapi_test::Device;

// Yes and No serve as conditions for the features below them. They are ordinary writable integers,
// so a test can flip a condition by setting one. The four registers lie at 0, 4, 8 and 12, and
// DefaultReg leaves its access mode out on purpose.
const char* const kNodes = R"(
  <Integer Name="Yes"><Value>1</Value></Integer>
  <Integer Name="No"><Value>0</Value></Integer>
  <IntReg Name="RwReg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="RoReg"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="WoReg"><Address>8</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="DefaultReg"><Address>12</Address><Length>4</Length><pPort>Device</pPort></IntReg>
  <Integer Name="NotImplemented"><pIsImplemented>No</pIsImplemented><pValue>RwReg</pValue></Integer>
  <Integer Name="NotAvailable"><pIsAvailable>No</pIsAvailable><pValue>RwReg</pValue></Integer>
  <Integer Name="Locked"><pIsLocked>Yes</pIsLocked><pValue>RwReg</pValue></Integer>
  <Integer Name="LockedWo"><pIsLocked>Yes</pIsLocked><pValue>WoReg</pValue></Integer>
  <Integer Name="Unlocked"><pIsLocked>No</pIsLocked><pValue>RwReg</pValue></Integer>
  <Integer Name="ImposedRo"><ImposedAccessMode>RO</ImposedAccessMode><pValue>RwReg</pValue></Integer>
  <Integer Name="ImposedRoOnWo"><ImposedAccessMode>RO</ImposedAccessMode><pValue>WoReg</pValue></Integer>
  <Integer Name="ViaRo"><pValue>RoReg</pValue></Integer>
  <Integer Name="Local"><Value>3</Value></Integer>
  <Category Name="Cat"><pIsAvailable>No</pIsAvailable></Category>
)";

// The restrictions intersect. A lock takes writing away: RwReg behind a lock is RO, while WoReg
// behind one has nothing left and is NA. Imposing RO on a write-only register leaves NA for the
// same reason. An unmet pIsImplemented gives NI, an unmet pIsAvailable NA.
TEST(AccessMode, CombinesEveryRestriction) {
  const std::pair<const char*, EAccessMode> cases[] = {
      {"RwReg", RW},          {"RoReg", RO},         {"WoReg", WO},         {"DefaultReg", RO},
      {"NotImplemented", NI}, {"NotAvailable", NA},  {"Locked", RO},        {"LockedWo", NA},
      {"Unlocked", RW},       {"ImposedRo", RO},     {"ImposedRoOnWo", NA}, {"ViaRo", RO},
      {"Local", RW},          {"Cat", NA},
  };
  Device d(kNodes);
  for (const auto& [name, mode] : cases) {
    // Names the node in a failure message, since the cases share one expectation.
    SCOPED_TRACE(name);
    EXPECT_EQ(d.Node(name)->GetAccessMode(), mode);
  }
}

// A condition or an address that cannot be read makes a node inaccessible;
// asking its access mode never throws.
TEST(AccessMode, UnreadableConditionsAndAddressesAreNotMet) {
  // Each added feature is blocked by something different: a Boolean whose register holds neither
  // of its values, a division by zero, and a register whose address comes from a node that is NA.
  // AtVisibleAddress is the counterpart: its address comes from a readable node, so it keeps its
  // RO.
  Device d(kNodes + std::string(R"(
    <Boolean Name="Flag"><pValue>RwReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
    <Integer Name="BehindFlag"><pIsAvailable>Flag</pIsAvailable><pValue>RoReg</pValue></Integer>
    <IntSwissKnife Name="Divide"><pVariable Name="N">No</pVariable><Formula>1 / N</Formula></IntSwissKnife>
    <Integer Name="BehindDivide"><pIsAvailable>Divide</pIsAvailable><pValue>RoReg</pValue></Integer>
    <IntReg Name="AtHiddenAddress"><pAddress>NotAvailable</pAddress><Length>4</Length><AccessMode>RO</AccessMode>
      <pPort>Device</pPort></IntReg>
    <Integer Name="BehindHiddenAddress"><pIsAvailable>AtHiddenAddress</pIsAvailable><pValue>RoReg</pValue></Integer>
    <IntReg Name="AtVisibleAddress"><pAddress>Local</pAddress><Length>4</Length><AccessMode>RO</AccessMode>
      <pPort>Device</pPort></IntReg>)"));
  d.port.Put32(0, 7);  // neither of Flag's values
  const std::pair<const char*, EAccessMode> cases[] = {
      {"BehindFlag", NA}, {"BehindDivide", NA}, {"AtHiddenAddress", NA}, {"BehindHiddenAddress", NA},
      {"AtVisibleAddress", RO}};
  for (const auto& [name, mode] : cases) {
    SCOPED_TRACE(name);
    // The inner check runs inside the outer one, so an exception counts as a failure of this case
    // and the loop still goes on.
    EXPECT_NO_THROW(EXPECT_EQ(d.Node(name)->GetAccessMode(), mode));
  }
  // The value, unlike the mode, cannot be given without the address, so reading it throws.
  EXPECT_THROW(CIntegerPtr(d.Node("AtHiddenAddress"))->GetValue(), AccessException);
  // Changes the register from 7 to 1, the OnValue. The NA found above must not stick: BehindFlag
  // now takes the RO of its target.
  CIntegerPtr(d.Node("RwReg"))->SetValue(1);  // Flag on
  EXPECT_EQ(d.Node("BehindFlag")->GetAccessMode(), RO);
}

// A condition the description cannot answer (a division by zero, a value
// the condition cannot take) is not met; one the device did not answer
// (a time-out, a refused access) is asked again next time, and a lock that
// cannot be read holds.
TEST(AccessMode, ConditionsTheDeviceDidNotAnswerAreAskedAgain) {
  using Failure = genapi_test::MemoryPort::Failure;
  enum class Fault { DivisionByZero, NoValue, Timeout, Refused };
  struct Case {
    const char* kind;
    Fault fault;
    // The mode while the fault is present, and the mode at the next question. For the two faults
    // of the description nothing clears in between, so both are the same.
    EAccessMode during, after;
  } cases[] = {
      {"pIsImplemented", Fault::DivisionByZero, NI, NI}, {"pIsImplemented", Fault::NoValue, NI, NI},
      {"pIsImplemented", Fault::Timeout, NA, RW},        {"pIsImplemented", Fault::Refused, NA, RW},
      {"pIsAvailable", Fault::DivisionByZero, NA, NA},   {"pIsAvailable", Fault::NoValue, NA, NA},
      {"pIsAvailable", Fault::Timeout, NA, RW},          {"pIsAvailable", Fault::Refused, NA, RW},
      {"pIsLocked", Fault::DivisionByZero, RW, RW},      {"pIsLocked", Fault::NoValue, RW, RW},
      {"pIsLocked", Fault::Timeout, RO, RW},             {"pIsLocked", Fault::Refused, RO, RW},
  };
  for (const Case& c : cases) {
    const bool portFault = c.fault == Fault::Timeout || c.fault == Fault::Refused;
    // A lock works the other way round from the other two conditions: zero is the value that
    // leaves the feature open.
    const bool lock = std::string(c.kind) == "pIsLocked";
    // Indexed by the value of Fault, so the order must match the enum.
    static const char* const kFaults[] = {"division by zero", "no value", "time-out", "refused access"};
    SCOPED_TRACE(std::string(c.kind) + ", " + kFaults[int(c.fault)]);
    // Divide computes 1 / No, that is 1 / 0. Flag reads 7 but knows only 1 and 0. Cond reads a
    // plain register, where the port can be made to fail.
    const char* condition = c.fault == Fault::DivisionByZero ? "Divide" : c.fault == Fault::NoValue ? "Flag" : "Cond";
    // A new device for every case, so no cached condition or pending fault carries over from the
    // one before.
    Device d(std::string(kNodes) + R"(
      <IntReg Name="CondReg"><Address>0x100</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>Device</pPort></IntReg>
      <Integer Name="Cond"><pValue>CondReg</pValue></Integer>
      <IntReg Name="FlagReg"><Address>0x104</Address><Length>4</Length><AccessMode>RO</AccessMode>
        <pPort>Device</pPort></IntReg>
      <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
      <IntSwissKnife Name="Divide"><pVariable Name="N">No</pVariable><Formula>1 / N</Formula></IntSwissKnife>
      <Integer Name="Feature"><)" + c.kind + ">" + condition + "</" + c.kind + R"(><pValue>RwReg</pValue></Integer>)");
    d.port.Put32(0x100, lock ? 0 : 1);  // met once read: implemented, available, not locked
    d.port.Put32(0x104, 7);             // neither of Flag's values
    INode* feature = d.Node("Feature");
    if (portFault) {
      d.port.failWith = c.fault == Fault::Timeout ? Failure::Timeout : Failure::Access;
      // One failed read is enough for the first question; the next one reaches the device again
      // without any reset here.
      d.port.failReads = 1;
    }
    // For a time-out behind pIsImplemented this is NA and not NI: whether the feature exists is
    // not known yet, so the final answer must wait.
    EXPECT_NO_THROW(EXPECT_EQ(feature->GetAccessMode(), c.during) << "while the condition cannot be read");
    if (lock && portFault) {
      // The question above used up the first failure, so another is set for the check that
      // SetValue makes.
      d.port.failReads = 1;
      EXPECT_THROW(CIntegerPtr(feature)->SetValue(5), AccessException) << "a lock that cannot be read holds";
      // The refusal has to come before the port is touched.
      EXPECT_EQ(d.port.writes, 0);
    }
    EXPECT_EQ(feature->GetAccessMode(), c.after) << "once the device answers";
    // Cases that end in NI or NA have nothing to write. A lock that divides by zero counts as not
    // met, so its feature is written here as well.
    if (c.after == RW) {
      EXPECT_NO_THROW(CIntegerPtr(feature)->SetValue(5));
      EXPECT_EQ(d.port.Get32(0), 5u);
    }
  }
}

// FormulaTo giving NaN for an integer target: an error naming the formula.
TEST(AccessMode, ConverterNaNForAnIntegerIsAClearError) {
  // Writing 1.0 makes FROM / 0 infinite, and infinity times 0 is NaN, which the integer register
  // behind pValue cannot hold.
  Device d(kNodes + std::string(R"(
    <Converter Name="Conv"><FormulaTo>FROM / 0 * 0</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>RwReg</pValue>
      <Slope>Increasing</Slope></Converter>)"));
  try {
    CFloatPtr(d.Node("Conv"))->SetValue(1.0);
    // Records the failure without leaving the test, so the write count below is still checked.
    ADD_FAILURE() << "written";
  } catch (const OutOfRangeException& e) {
    // The formula must be quoted as it stands in the description, so that a user can find it
    // there.
    EXPECT_NE(std::string(e.GetDescription()).find("'FROM / 0 * 0'"), std::string::npos) << e.GetDescription();
  }
  EXPECT_EQ(d.port.writes, 0);
}

// Asking the mode is not enough; the value calls must refuse as well. The four refusals cover a
// wrong direction on a register, a feature that is not available and a lock.
TEST(AccessMode, IsEnforced) {
  Device d(kNodes);
  EXPECT_THROW(CIntegerPtr(d.Node("RoReg"))->SetValue(1), AccessException);
  EXPECT_THROW(CIntegerPtr(d.Node("WoReg"))->GetValue(), AccessException);
  EXPECT_THROW(CIntegerPtr(d.Node("NotAvailable"))->GetValue(), AccessException);
  EXPECT_THROW(CIntegerPtr(d.Node("Locked"))->SetValue(1), AccessException);
  // Still zero after the refused SetValue calls: they were stopped before the port.
  EXPECT_EQ(d.port.writes, 0);
  CIntegerPtr(d.Node("WoReg"))->SetValue(9);
  // Looked up in the port's memory, since WoReg cannot be read back through its node.
  EXPECT_EQ(d.port.Get32(8), 9u);
}

// The same nodes are asked before and after each change, so a mode kept too long would show up
// here.
TEST(AccessMode, ChangesWithItsConditions) {
  Device d(kNodes);
  CIntegerPtr locked = d.Node("Locked");
  EXPECT_EQ(locked->GetAccessMode(), RO);
  CIntegerPtr(d.Node("Yes"))->SetValue(0);  // unlocks
  EXPECT_EQ(locked->GetAccessMode(), RW);
  // Unlocked starts as RW, so the RO that follows can only come from the imposed mode.
  CNodePtr(d.Node("Unlocked"))->ImposeAccessMode(RO);
  EXPECT_EQ(d.Node("Unlocked")->GetAccessMode(), RO);
  EXPECT_THROW(CIntegerPtr(d.Node("Unlocked"))->SetValue(1), AccessException);
  CNodePtr(d.Node("Unlocked"))->ImposeAccessMode(RW);  // the caller's imposition can be lifted
  EXPECT_EQ(d.Node("Unlocked")->GetAccessMode(), RW);
  CNodePtr(d.Node("ImposedRo"))->ImposeAccessMode(RW);  // the description's cannot
  EXPECT_EQ(d.Node("ImposedRo")->GetAccessMode(), RO);
}

// Loads the map by hand so that it can be looked at before a port is connected. The port is
// declared first and therefore outlives the map that uses it.
TEST(AccessMode, FollowsThePort) {
  genapi_test::MemoryPort port;
  CNodeMapRef map;
  map._LoadXMLFromString(genapi_test::Description(kNodes));
  EXPECT_EQ(map._GetNode("RwReg")->GetAccessMode(), NA);  // no port connected yet
  EXPECT_THROW(CIntegerPtr(map._GetNode("RwReg"))->GetValue(), AccessException);
  // Set before connecting: the register allows RW, the port only RO, and the narrower one wins.
  port.mode = RO;
  EXPECT_TRUE(map._Connect(&port));
  EXPECT_EQ(map._GetNode("RwReg")->GetAccessMode(), RO);
  // An unknown port name is reported by the return value, not by an exception.
  EXPECT_FALSE(map._Connect(&port, "NoSuchPort"));
}

TEST(AccessMode, FreeFunctionsTolerateNull) {
  Device d(kNodes);
  // Looking up an unknown name gives a null pointer, and the smart pointer takes it without
  // complaint.
  CIntegerPtr missing = d.Node("Missing");
  EXPECT_FALSE(missing.IsValid());
  EXPECT_FALSE(IsReadable(missing));
  EXPECT_FALSE(IsAvailable(static_cast<INode*>(nullptr)));
  // NA still counts as implemented; the two questions are told apart on the same node.
  EXPECT_TRUE(IsImplemented(d.Node("NotAvailable")));
  EXPECT_FALSE(IsAvailable(d.Node("NotAvailable")));
  EXPECT_TRUE(IsWritable(CIntegerPtr(d.Node("WoReg"))));
  EXPECT_THROW(missing->GetValue(), LogicalErrorException);  // a null pointer is not followed
}

}  // namespace
