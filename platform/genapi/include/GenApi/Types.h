// Enumerations and list types of the GenApi interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "GenICam/GCException.h"
#include "GenICam/GCString.h"

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

using GenICam::AccessException;
using GenICam::BadAllocException;
using GenICam::DynamicCastException;
using GenICam::GenericException;
using GenICam::InvalidArgumentException;
using GenICam::LogicalErrorException;
using GenICam::OutOfRangeException;
using GenICam::PropertyException;
using GenICam::RuntimeException;
using GenICam::TimeoutException;

enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5, _CycleDetectAccesMode = 6 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum ERepresentation {
  Linear = 0,
  Logarithmic = 1,
  Boolean = 2,
  PureNumber = 3,
  HexNumber = 4,
  IPV4Address = 5,
  MACAddress = 6,
  _UndefinedRepresentation = 7
};
enum EEndianess { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 };
enum ESign { Signed = 0, Unsigned = 1, _UndefinedSign = 2 };
enum EYesNo { No = 0, Yes = 1, _UndefinedYesNo = 2 };
enum ESlope { Increasing = 0, Decreasing = 1, Varying = 2, Automatic = 3, _UndefinedESlope = 4 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };
enum EIncMode { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };
enum EInterfaceType {
  intfIValue = 0,
  intfIBase = 1,
  intfIInteger = 2,
  intfIBoolean = 3,
  intfICommand = 4,
  intfIFloat = 5,
  intfIString = 6,
  intfIRegister = 7,
  intfICategory = 8,
  intfIEnumeration = 9,
  intfIEnumEntry = 10,
  intfIPort = 11
};
// Which neighbours INode::GetChildren and INode::GetParents report.
enum ELinkType {
  ctParentNodes = 0,           // nodes that read this one
  ctReadingChildren = 1,       // nodes this one reads
  ctWritingChildren = 2,       // nodes this one writes
  ctInvalidatingChildren = 3,  // nodes whose change invalidates this one
  ctDependingNodes = 4,        // nodes invalidated when this one changes (transitively)
  ctTerminalNodes = 5,         // registers and value-holding nodes this one ends in
  ctValueChildren = 6          // the nodes this one takes its value from
};
// When a node callback runs: inside the node map's lock, or after it is released.
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };

typedef intptr_t CallbackHandleType;

class INode;
struct IValue;

class node_vector : public std::vector<INode*> {
 public:
  using std::vector<INode*>::vector;
};
class value_vector : public std::vector<IValue*> {
 public:
  using std::vector<IValue*>::vector;
};
class int64_autovector_t : public std::vector<int64_t> {
 public:
  using std::vector<int64_t>::vector;
};
class double_autovector_t : public std::vector<double> {
 public:
  using std::vector<double>::vector;
};

typedef node_vector NodeList_t;
typedef value_vector FeatureList_t;
typedef gcstring_vector StringList_t;

inline bool IsReadable(EAccessMode mode) { return mode == RO || mode == RW; }
inline bool IsWritable(EAccessMode mode) { return mode == WO || mode == RW; }
inline bool IsImplemented(EAccessMode mode) { return mode != NI; }
inline bool IsAvailable(EAccessMode mode) { return mode != NI && mode != NA; }

}  // namespace GenApi
