// GenICam GenApi: node maps built from GenICam XML camera descriptions.
//
// Usage:
//
//   class CMyPort : public GenApi::CPortImpl {        // the device's registers
//     void Read(void* pBuffer, int64_t Address, int64_t Length) override;
//     void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
//   };
//
//   GenApi::CNodeMapRef nodeMap("Device");
//   nodeMap._LoadXMLFromString(xmlText);   // or _LoadXMLFromFile, CNodeMapFactory
//   nodeMap._Connect(&port);               // the <Port Name="Device"> node
//
//   GenApi::CIntegerPtr width = nodeMap._GetNode("Width");
//   if (GenApi::IsWritable(width)) width->SetValue(640);
//   GenApi::CEnumerationPtr format = nodeMap._GetNode("PixelFormat");
//   gcstring current = format->GetCurrentEntry()->GetSymbolic();
//   GenApi::CCommandPtr(nodeMap._GetNode("AcquisitionStart"))->Execute();
//
//   GenApi::CallbackHandleType h = GenApi::Register(
//       nodeMap._GetNode("Width"), *this, &CMine::OnWidth, GenApi::cbPostInsideLock);
//   GenApi::Deregister(h);              // OnWidth(GenApi::INode*) ran after each change
//
// Values read through registers are cached according to the description
// (WriteThrough, WriteAround, NoCache); _InvalidateNodes or
// INode::InvalidateNode makes them be read again. Every failure is a
// GenICam::GenericException (AccessException, OutOfRangeException, ...).
// All node operations of one node map are serialised by its lock.
#pragma once

#include "GenICam/GCException.h"
#include "GenICam/GCString.h"
#include "GenICam/GCTypes.h"

#include "GenApi/ChunkAdapter.h"
#include "GenApi/ChunkAdapterGEV.h"
#include "GenApi/EnumClasses.h"
#include "GenApi/IBase.h"
#include "GenApi/IBoolean.h"
#include "GenApi/ICategory.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/ICommand.h"
#include "GenApi/IDestroy.h"
#include "GenApi/IEnumEntry.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IFloat.h"
#include "GenApi/IInteger.h"
#include "GenApi/INode.h"
#include "GenApi/INodeMap.h"
#include "GenApi/IPort.h"
#include "GenApi/IRegister.h"
#include "GenApi/ISelector.h"
#include "GenApi/IString.h"
#include "GenApi/IValue.h"
#include "GenApi/NodeCallback.h"
#include "GenApi/NodeMapFactory.h"
#include "GenApi/NodeMapRef.h"
#include "GenApi/Pointer.h"
#include "GenApi/PortImpl.h"
#include "GenApi/PortWriteList.h"
#include "GenApi/Synch.h"
#include "GenApi/Types.h"
