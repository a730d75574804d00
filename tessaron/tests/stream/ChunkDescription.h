// Chunk features as a camera describes them: a geometry chunk (id 0xA001)
// of six big-endian words (width, height, offset x, offset y, pixel format,
// line pitch) behind the image chunk.
#pragma once

namespace tsx::test {

// Describes the geometry chunk to GenApi, so that tests can read chunk values by feature name.
// Addresses count from the start of the chunk's data, not from a device register: six words at 0
// to 20 make 24 bytes. ChunkID is hex without a prefix. With BigEndian, the bytes 00 00 01 40 at
// address 0 read as a width of 320, and NoCache makes each read go to the chunk attached at that
// time. The format entries are 0x01080001 for Mono8 and 0x01100007 for Mono16, written in decimal.
// Root leads only to ChunkWidth; the other features are found by name.
inline const char* const kChunkDescription = R"(<?xml version="1.0"?>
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

}  // namespace tsx::test
