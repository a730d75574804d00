// The library's rooms use only the rooms below them: no object of a room
// needs a symbol that only a room it does not reach defines. The build
// refuses an include that runs upwards; this catches a call that does, through
// a declaration of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct room {
    std::vector<std::string> links;  // the rooms it links directly
    std::vector<std::string> objects;
};

// "<room> <linked,rooms> <object> <object>...", one line per room; a room
// linking nothing has an empty second field.
std::map<std::string, room> read_rooms(const char* file) {
    std::map<std::string, room> rooms;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        room& r = rooms[line.substr(0, a)];
        std::istringstream links(line.substr(a + 1, b - a - 1));
        for (std::string l; std::getline(links, l, ',');)
            if (!l.empty()) r.links.push_back(l);
        std::istringstream objects(line.substr(b + 1));
        for (std::string o; objects >> o;) r.objects.push_back(o);
    }
    return rooms;
}

// Global symbols an object defines (text, data, read-only data, bss; not
// the weak copies of inline functions and templates) and those it needs.
void read_symbols(const std::string& object, std::set<std::string>& defined, std::set<std::string>& needed) {
    FILE* p = popen(("nm '" + object + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[8192];
    while (fgets(line, sizeof line, p)) {
        // "<address> <kind> <name>", or "<blank> U <name>"
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string t; in >> t;) f.push_back(t);
        if (f.size() < 2) continue;
        const std::string& kind = f[f.size() - 2];
        const std::string& name = f.back();
        if (kind == "U") needed.insert(name);
        else if (kind.size() == 1 && std::strchr("TDRB", kind[0])) defined.insert(name);
    }
    pclose(p);
}

// The room and every room below it that it links, directly or through others.
std::set<std::string> reach(const std::map<std::string, room>& rooms, const std::string& from) {
    std::set<std::string> seen;
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
        auto r = todo.back();
        todo.pop_back();
        if (!seen.insert(r).second) continue;
        auto it = rooms.find(r);
        if (it != rooms.end()) todo.insert(todo.end(), it->second.links.begin(), it->second.links.end());
    }
    return seen;
}

TEST(Rooms, EachRoomUsesOnlyTheRoomsItLinks) {
    const auto rooms = read_rooms(KV2_ROOMS_FILE);
    ASSERT_GE(rooms.size(), 2u) << "no rooms in " << KV2_ROOMS_FILE;

    std::map<std::string, std::set<std::string>> defined_in;  // symbol -> rooms
    std::map<std::string, std::map<std::string, std::set<std::string>>> needed;  // room -> object -> symbols
    for (const auto& [name, r] : rooms) {
        ASSERT_FALSE(r.objects.empty()) << "room " << name << " has no objects";
        for (const auto& l : r.links) EXPECT_TRUE(rooms.count(l)) << "room " << name << " links unknown room " << l;
        for (const auto& o : r.objects) {
            std::set<std::string> defined;
            read_symbols(o, defined, needed[name][o]);
            for (const auto& s : defined) defined_in[s].insert(name);
        }
    }
    ASSERT_FALSE(defined_in.empty()) << "nm found no symbols in the rooms' objects";
    int from_below = 0;  // uses of another room's symbols: the rooms do use each other
    for (const auto& [name, r] : rooms) {
        const auto below = reach(rooms, name);
        // Rooms only link downwards: none reaches itself through another.
        for (const auto& l : r.links) EXPECT_FALSE(reach(rooms, l).count(name)) << name << " and " << l << " link in a circle";
        for (const auto& [object, symbols] : needed[name])
            for (const auto& s : symbols) {
                auto it = defined_in.find(s);
                if (it == defined_in.end()) continue;  // from outside the library
                bool reached = false;
                for (const auto& d : it->second) reached |= below.count(d) != 0;
                from_below += reached && !it->second.count(name);
                EXPECT_TRUE(reached) << object << " (room " << name << ") uses " << s << " of room "
                                     << *it->second.begin();
            }
    }
    EXPECT_GT(from_below, 0);
}

}  // namespace
