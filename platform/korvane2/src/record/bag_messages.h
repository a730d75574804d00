/*
 * Describes an image and a text struct to roscpp, so that rosbag can store them as standard
 * sensor_msgs/Image and std_msgs/String messages. The recorder fills the structs; the bag then
 * takes type name, checksum and definition from the traits and the bytes from the serialisers. The
 * player does not use the structs but reads the same bytes field by field, so the field order here
 * and the reading order there must change together.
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

// seq, stamp and frame_id are the nested std_msgs/Header laid out flat: a nested message has no
// framing of its own on the wire, so the bytes are the same.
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

// One constant text trait of a message type.
#define KV2SIM_BAG_TRAIT(trait, type, text)                    \
    template <> struct trait<type> {                           \
        static const char* value() { return text; }            \
        static const char* value(const type&) { return text; } \
    };

KV2SIM_BAG_TRAIT(MD5Sum, kv2sim::bag::image, "060021388200f6f0f447d0fcd9c64743")
KV2SIM_BAG_TRAIT(DataType, kv2sim::bag::image, "sensor_msgs/Image")
KV2SIM_BAG_TRAIT(Definition, kv2sim::bag::image,
                 "std_msgs/Header header\nuint32 height\nuint32 width\nstring encoding\nuint8 is_bigendian\n"
                 "uint32 step\nuint8[] data\n\n"
                 "================================================================================\n"
                 "MSG: std_msgs/Header\nuint32 seq\ntime stamp\nstring frame_id\n")
KV2SIM_BAG_TRAIT(MD5Sum, kv2sim::bag::text, "992ce8a1687cec8c8bd883ec73ca41d1")
KV2SIM_BAG_TRAIT(DataType, kv2sim::bag::text, "std_msgs/String")
KV2SIM_BAG_TRAIT(Definition, kv2sim::bag::text, "string data\n")

#undef KV2SIM_BAG_TRAIT

}  // namespace ros::message_traits

namespace ros::serialization {

template <> struct Serializer<kv2sim::bag::image> {
    template <typename Stream, typename T> inline static void allInOne(Stream& s, T m) {
        // The order of these calls is the wire format. The macro below uses this one function for
        // writing, reading and measuring the length, with T as a reference type, so the pixel data
        // is not copied.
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
