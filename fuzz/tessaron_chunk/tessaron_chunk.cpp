// A chunk-data frame as a camera streams it: the chunks are found from the
// end of the payload, attached to the chunk features of the description
// and the image geometry is taken from them, as the image engines do for
// every chunk frame. When the geometry is accepted, the image's first and
// last lines are read as a caller of the image info would.
#include <GenApi/GenApi.h>

#include <cstdint>
#include <vector>

#include "image/CImageInfo.h"
#include "tessaron/image/FrameRecord.h"

namespace {

// The geometry chunk (id 0xA001) of six big-endian words: width, height,
// offset x, offset y, pixel format, line pitch.
const char* const kChunkDescription = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="T" VendorName="T" SchemaMajorVersion="1" SchemaMinorVersion="1"
  SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" StandardNameSpace="GEV">
  <Category Name="Root"><pFeature>ChunkDataControl</pFeature></Category>
  <Category Name="ChunkDataControl"><pFeature>ChunkWidth</pFeature></Category>
  <Port Name="Device"/>
  <Port Name="ChunkPortGeometry"><ChunkID>A001</ChunkID></Port>
  <IntReg Name="ChunkWidth"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkHeight"><Address>4</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkOffsetX"><Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkOffsetY"><Address>12</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="ChunkPixelFormat">
    <EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>17825799</Value></EnumEntry>
    <pValue>ChunkPixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="ChunkPixelFormatReg"><Address>16</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkLinePitch"><Address>20</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPortGeometry</pPort><Cachable>NoCache</Cachable><Endianess>BigEndian</Endianess></IntReg>
</RegisterDescription>
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static GenApi::CNodeMapRef* map = [] {
    auto* m = new GenApi::CNodeMapRef("Device");
    m->_LoadXMLFromString(kChunkDescription);
    return m;
  }();
  std::vector<uint8_t> payload(data, data + size);
  tsx::CFrameRecord frame{};
  frame.SetData(payload.data());
  frame.size = uint32_t(payload.size());
  frame.payloadType = tsx::kPayloadTypeChunkData;
  tsx::CImageInfo info;
  info.AttachNodeMap(*map);
  if (info.ReadChunkData(&frame)) {
    info.SetFrame(&frame);
    volatile uint8_t sink = 0;
    if (info.GetWidth() > 0 && info.GetHeight() > 0 && info.GetRawDataSize() > 0) {
      sink = sink + *info.GetRawData(0);
      sink = sink + *info.GetRawData(info.GetHeight() - 1);
    }
    info.ClearFrame();
  }
  return 0;
}
