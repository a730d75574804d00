/*
 * Makes roscpp accept two plain structs as the standard sensor_msgs/Image and std_msgs/String,
 * without using generated message classes. The trait specialisations give the checksum, type name
 * and definition text that identify a type to ROS, and the Serializer specialisations turn the
 * fields into bytes and back. These parts must agree: changing a field or the order in one place
 * alone makes a reader misinterpret the bytes.
 */
#pragma once
// The two message types a recording holds, with their bag serialisation: an
// image per video frame and a text per stream describing it.
#include <cstdint>
#include <string>
#include <vector>

#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <ros/time.h>

namespace kv2sim::bag {

// seq, stamp and frame_id are the Header written flat. A nested message adds no bytes of its own
// in ROS serialisation, so the layout stays the same.
struct image {
    uint32_t seq = 0;
    ros::Time stamp;
    std::string frame_id;
    uint32_t height = 0, width = 0;
    std::string encoding;
    uint8_t is_bigendian = 0;
    uint32_t step = 0;
    std::vector<uint8_t> data;
};

struct text {
    std::string data;
};

}  // namespace kv2sim::bag

namespace ros::message_traits {

template <> struct MD5Sum<kv2sim::bag::image> {
    static const char* value() { return "060021388200f6f0f447d0fcd9c64743"; }
    static const char* value(const kv2sim::bag::image&) { return value(); }
};
template <> struct DataType<kv2sim::bag::image> {
    static const char* value() { return "sensor_msgs/Image"; }
    static const char* value(const kv2sim::bag::image&) { return value(); }
};
template <> struct Definition<kv2sim::bag::image> {
    static const char* value() {
        return "std_msgs/Header header\nuint32 height\nuint32 width\nstring encoding\nuint8 is_bigendian\n"
               "uint32 step\nuint8[] data\n\n"
               "================================================================================\n"
               "MSG: std_msgs/Header\nuint32 seq\ntime stamp\nstring frame_id\n";
    }
    static const char* value(const kv2sim::bag::image&) { return value(); }
};
template <> struct MD5Sum<kv2sim::bag::text> {
    static const char* value() { return "992ce8a1687cec8c8bd883ec73ca41d1"; }
    static const char* value(const kv2sim::bag::text&) { return value(); }
};
template <> struct DataType<kv2sim::bag::text> {
    static const char* value() { return "std_msgs/String"; }
    static const char* value(const kv2sim::bag::text&) { return value(); }
};
template <> struct Definition<kv2sim::bag::text> {
    static const char* value() { return "string data\n"; }
    static const char* value(const kv2sim::bag::text&) { return value(); }
};

}  // namespace ros::message_traits

namespace ros::serialization {

template <> struct Serializer<kv2sim::bag::image> {
    // One walk over the fields serves writing, reading and measuring, as the macro below calls it
    // for all three. The order here is the byte order of the record. Strings and data carry a
    // 4-byte length, so an image with all of them empty takes 37 bytes.
    template <typename Stream, typename T> inline static void allInOne(Stream& s, T m) {
        s.next(m.seq);
        s.next(m.stamp);
        s.next(m.frame_id);
        s.next(m.height);
        s.next(m.width);
        s.next(m.encoding);
        s.next(m.is_bigendian);
        s.next(m.step);
        s.next(m.data);
    }
    ROS_DECLARE_ALLINONE_SERIALIZER
};

template <> struct Serializer<kv2sim::bag::text> {
    template <typename Stream, typename T> inline static void allInOne(Stream& s, T m) { s.next(m.data); }
    ROS_DECLARE_ALLINONE_SERIALIZER
};

}  // namespace ros::serialization
