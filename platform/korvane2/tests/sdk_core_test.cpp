// The C++ core: its exported members and tables, and what they do.
#include <gtest/gtest.h>
#include <korvane2/kv2_core.hpp>

#include <cstdio>
#include <set>
#include <string>

using namespace libkorvane;

namespace {

// Collects the demangled names the library defines in its dynamic symbol table. The set is empty
// when the command cannot be started. Because it is a set, the several symbols that a constructor
// or destructor may have under one demangled name count once.
std::set<std::string> exported_names() {
    std::set<std::string> names;
    // -D reads the dynamic symbols, the ones other binaries can link to; -C demangles them, so
    // overloads differ by their parameter lists; --defined-only drops what the library merely
    // imports. The quotes keep a path with spaces in one piece.
    const std::string cmd = std::string("nm -D -C --defined-only '") + KV2_LIBRARY_FILE + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // "<address> <kind> <name>"
        auto a = s.find(' ');
        // Lines without two spaces hold no name in the third place and are passed over.
        if (a == std::string::npos) continue;
        auto b = s.find(' ', a + 1);
        if (b == std::string::npos) continue;
        // The name is everything after the second space, since demangled names contain spaces
        // themselves. In "0000000000012340 T libkorvane::option::is_read_only() const" the spaces
        // are at 16 and 18, so the name starts at 19 and keeps its " const".
        names.insert(s.substr(b + 1));
    }
    pclose(p);
    return names;
}

TEST(SdkCoreExports, NmListsTheCoreMembersAndTables) {
    const auto names = exported_names();
    // Stops here when the set is empty; otherwise every name below would be reported as missing
    // and hide the real cause.
    ASSERT_FALSE(names.empty()) << "nm -D gave nothing for " << KV2_LIBRARY_FILE;
    // The strings are compared whole, so they must be spelled just as nm prints them: "> >" with a
    // space, [abi:cxx11] on members that return a std::string, full parameter types and a trailing
    // const. A changed parameter or a dropped const in the library therefore shows up as a missing
    // name. The virtual thunk and VTT entries exist only for classes with a virtual base.
    const char* expected[] = {
        // recordable<option>, option
        "libkorvane::recordable<libkorvane::option>::recordable()",
        "libkorvane::recordable<libkorvane::option>::recordable(libkorvane::recordable<libkorvane::option> const&)",
        "libkorvane::recordable<libkorvane::option>::~recordable()",
        "libkorvane::recordable<libkorvane::option>::operator=(libkorvane::recordable<libkorvane::option> const&)",
        "libkorvane::option::option()",
        "libkorvane::option::option(libkorvane::option const&)",
        "libkorvane::option::~option()",
        "libkorvane::option::operator=(libkorvane::option const&)",
        "libkorvane::option::get_value_description(float) const",
        "libkorvane::option::is_read_only() const",
        "libkorvane::option::create_snapshot(std::shared_ptr<libkorvane::option>&) const",
        "libkorvane::option::get_value_type[abi:cxx11]() const",
        "libkorvane::option::get_value[abi:cxx11]() const",
        "libkorvane::option_range::operator=(libkorvane::option_range const&)",
        "libkorvane::option_range::operator=(libkorvane::option_range&&)",
        // frame_holder
        "libkorvane::frame_holder::frame_holder()",
        "libkorvane::frame_holder::frame_holder(libkorvane::frame_interface*)",
        "libkorvane::frame_holder::frame_holder(libkorvane::frame_holder&&)",
        "libkorvane::frame_holder::~frame_holder()",
        "libkorvane::frame_holder::operator=(libkorvane::frame_holder&&)",
        "libkorvane::frame_holder::operator libkorvane::frame_interface*() const",
        "libkorvane::frame_holder::operator->() const",
        "libkorvane::frame_holder::operator bool() const",
        "libkorvane::frame_holder::acquire(libkorvane::frame_interface*)",
        "libkorvane::frame_holder::clone() const",
        "libkorvane::frame_holder::reset()",
        // recoverable_exception
        "libkorvane::recoverable_exception::recoverable_exception(libkorvane::recoverable_exception const&)",
        "libkorvane::recoverable_exception::recoverable_exception(libkorvane::recoverable_exception&&)",
        "libkorvane::recoverable_exception::~recoverable_exception()",
        "libkorvane::recoverable_exception::operator=(libkorvane::recoverable_exception const&)",
        "libkorvane::recoverable_exception::operator=(libkorvane::recoverable_exception&&)",
        // options_container
        "libkorvane::options_container::options_container()",
        "libkorvane::options_container::options_container(libkorvane::options_container const&)",
        "libkorvane::options_container::options_container(libkorvane::options_container&&)",
        "libkorvane::options_container::~options_container()",
        "virtual thunk to libkorvane::options_container::~options_container()",
        "libkorvane::options_container::operator=(libkorvane::options_container const&)",
        "libkorvane::options_container::operator=(libkorvane::options_container&&)",
        "libkorvane::options_container::create_snapshot(std::shared_ptr<libkorvane::options_interface>&) const",
        "libkorvane::options_container::enable_recording(std::function<void (libkorvane::options_interface const&)>)",
        "libkorvane::options_container::get_option(kv2_option)",
        "libkorvane::options_container::get_option(kv2_option) const",
        "libkorvane::options_container::get_option_handler(kv2_option)",
        "libkorvane::options_container::get_option_handler(kv2_option) const",
        "libkorvane::options_container::register_options_changed_callback(std::function<void (std::vector<kv2_option, std::allocator<kv2_option> > const&)>)",
        "libkorvane::options_container::supports_option(kv2_option) const",
        "libkorvane::options_container::get_option_name(kv2_option) const",
        "libkorvane::options_container::get_supported_options() const",
        "libkorvane::options_container::update(std::shared_ptr<libkorvane::extension_snapshot>)",
        // info_container
        "libkorvane::info_container::info_container()",
        "libkorvane::info_container::info_container(libkorvane::info_container const&)",
        "libkorvane::info_container::info_container(libkorvane::info_container&&)",
        "libkorvane::info_container::~info_container()",
        "virtual thunk to libkorvane::info_container::~info_container()",
        "libkorvane::info_container::operator=(libkorvane::info_container const&)",
        "libkorvane::info_container::operator=(libkorvane::info_container&&)",
        "libkorvane::info_container::update(std::shared_ptr<libkorvane::extension_snapshot>)",
        "libkorvane::info_container::create_snapshot(std::shared_ptr<libkorvane::info_interface>&) const",
        "libkorvane::info_container::supports_info(kv2_camera_info) const",
        "libkorvane::info_container::get_info[abi:cxx11](kv2_camera_info) const",
        // frame_source
        "libkorvane::frame_source::frame_source(int)",
        "libkorvane::frame_source::~frame_source()",
        "libkorvane::frame_source::flush()",
        "libkorvane::frame_source::set_max_publish_list_size(int)",
        // processing blocks
        "libkorvane::processing_block::~processing_block()",
        "virtual thunk to libkorvane::processing_block::~processing_block()",
        "libkorvane::processing_block::get_source()",
        "libkorvane::processing_block::invoke(libkorvane::frame_holder)",
        "libkorvane::processing_block::set_output_callback(std::shared_ptr<libkorvane::frame_callback>)",
        "libkorvane::processing_block::set_processing_callback(std::shared_ptr<libkorvane::frame_processor_callback>)",
        "libkorvane::generic_processing_block::~generic_processing_block()",
        "libkorvane::generic_processing_block::prepare_output(libkorvane::frame_source const&, libkorvane::frame_holder, std::vector<libkorvane::frame_holder, std::allocator<libkorvane::frame_holder> >)",
        "libkorvane::stream_filter_processing_block::~stream_filter_processing_block()",
        "libkorvane::stream_filter_processing_block::should_process(libkorvane::frame_holder const&)",
        "libkorvane::functional_processing_block::~functional_processing_block()",
        "libkorvane::identity_processing_block::~identity_processing_block()",
        "virtual thunk to libkorvane::identity_processing_block::~identity_processing_block()",
        // tables
        "vtable for libkorvane::recordable<libkorvane::option>",
        "vtable for libkorvane::option",
        "vtable for libkorvane::recoverable_exception",
        "vtable for libkorvane::frame_source",
        "vtable for libkorvane::options_container",
        "vtable for libkorvane::info_container",
        "vtable for libkorvane::processing_block",
        "vtable for libkorvane::generic_processing_block",
        "vtable for libkorvane::stream_filter_processing_block",
        "VTT for libkorvane::options_container",
        "VTT for libkorvane::info_container",
    };
    // The check goes one way: names the library exports beyond this list do not fail it. EXPECT
    // rather than ASSERT reports all the missing names in one run.
    for (const char* name : expected) EXPECT_TRUE(names.count(name)) << "not exported: " << name;
}

// A frame that counts the references taken and given back.
struct counted_frame : frame_interface {
    int acquired = 0;
    int released = 0;
    void acquire() override { ++acquired; }
    void release() override { ++released; }
};

// Runs each case on a new frame and compares the totals once the holders are destroyed. A holder
// built from a raw pointer takes over a reference the caller already has, so the two counts may
// differ: released can be one more than acquired.
TEST(SdkCoreFrameHolder, ReferenceCounting) {
    struct step {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; what they need
        // comes in as the frame.
        void (*run)(counted_frame&);
        int acquired, released;
    };
    const step cases[] = {
        {"default holds nothing", [](counted_frame&) { frame_holder h; EXPECT_FALSE(static_cast<bool>(h)); }, 0, 0},
        {"from pointer takes no reference, releases one",
         [](counted_frame& f) { frame_holder h(&f); EXPECT_TRUE(static_cast<bool>(h)); EXPECT_EQ(h.operator->(), &f); }, 0, 1},
        {"move leaves source empty, releases once",
         [](counted_frame& f) {
             frame_holder a(&f);
             // The move hands over the one reference. If a still held the frame, both destructors
             // would release it and the count would be 2 instead of 1.
             frame_holder b(std::move(a));
             EXPECT_FALSE(static_cast<bool>(a));
             EXPECT_EQ(static_cast<frame_interface*>(b), &f);
         }, 0, 1},
        {"move assignment releases the current frame",
         [](counted_frame& f) {
             // a takes over a reference uncounted and b acquires one, so acquired is 1. The
             // assignment releases the reference a had, and a's destructor releases the one that
             // came from b, so released is 2. Both refer to the same frame, which shows that the
             // old reference is given up even when the pointer does not change.
             frame_holder a(&f);
             frame_holder b = frame_holder::acquire(&f);
             a = std::move(b);
             EXPECT_FALSE(static_cast<bool>(b));
         }, 1, 2},
        {"acquire and clone take references",
         [](counted_frame& f) {
             // One reference from acquire and one from clone; both holders give theirs back at the
             // end of the lambda, hence 2 and 2.
             frame_holder a = frame_holder::acquire(&f);
             frame_holder b = a.clone();
             EXPECT_EQ(static_cast<frame_interface*>(b), &f);
         }, 2, 2},
        {"acquire of null holds nothing", [](counted_frame&) { EXPECT_FALSE(static_cast<bool>(frame_holder::acquire(nullptr))); }, 0, 0},
        {"reset releases once", [](counted_frame& f) { frame_holder h(&f); h.reset(); h.reset(); EXPECT_FALSE(static_cast<bool>(h)); }, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        counted_frame f;
        // The holders are locals of the lambda, so their destructors have run by the time it
        // returns and the counts below are final.
        c.run(f);
        EXPECT_EQ(f.acquired, c.acquired);
        EXPECT_EQ(f.released, c.released);
    }
}

// An option whose state the test can reach directly: value shows what arrived through the
// container, and enabled decides whether the container reports the option as supported. Members it
// does not override answer with the core's defaults.
struct fixed_option : option {
    float value = 0;
    bool enabled = true;
    // Stores the value as given, without comparing it with get_range().
    void set(float v) override { value = v; }
    float query() const override { return value; }
    option_range get_range() const override { return {0, 10, 1, 5}; }
    bool is_enabled() const override { return enabled; }
    const char* get_description() const override { return "fixed"; }
};

// The using declaration makes register_option public here, so the tests can fill a container from
// outside.
struct test_options : options_container {
    using options_container::register_option;
};

TEST(SdkCoreOptions, ContainerAnswers) {
    test_options empty;
    const kv2_option ids[] = {KV2_OPTION_BACKLIGHT_COMPENSATION, KV2_OPTION_EXPOSURE, KV2_OPTION_LASER_POWER};
    for (kv2_option id : ids) {
        // An id that was never registered gets three different answers: false from
        // supports_option, a null handler from get_option_handler, and an exception from
        // get_option.
        EXPECT_FALSE(empty.supports_option(id)) << id;
        EXPECT_EQ(empty.get_option_handler(id), nullptr);
        EXPECT_THROW(empty.get_option(id), recoverable_exception);
    }

    test_options c;
    auto on = std::make_shared<fixed_option>();
    auto off = std::make_shared<fixed_option>();
    off->enabled = false;
    c.register_option(KV2_OPTION_EXPOSURE, on);
    c.register_option(KV2_OPTION_LASER_POWER, off);
    // Being registered is not enough to be supported: the rows cover an enabled option, a
    // registered but disabled one, and one that is absent.
    struct row { kv2_option id; bool supported; };
    const row rows[] = {{KV2_OPTION_EXPOSURE, true}, {KV2_OPTION_LASER_POWER, false}, {KV2_OPTION_BACKLIGHT_COMPENSATION, false}};
    for (const auto& r : rows) EXPECT_EQ(c.supports_option(r.id), r.supported) << r.id;

    // The text is converted and passed on to set(), so "7" ends up as 7.0f in the registered
    // object. Text that is not a number throws.
    c.get_option(KV2_OPTION_EXPOSURE).set_value("7");
    EXPECT_EQ(on->value, 7.0f);
    EXPECT_THROW(c.get_option(KV2_OPTION_EXPOSURE).set_value("seven"), recoverable_exception);
    // fixed_option overrides neither of these two, so the answers are those of the base class: no
    // description for a value, and writable.
    EXPECT_EQ(on->get_value_description(3.0f), nullptr);
    EXPECT_FALSE(on->is_read_only());

    // Copies share options, not clone them; snapshots copy the container.
    test_options copy(c);
    // Compares the shared pointers, so it holds only when both containers refer to the same
    // object; an equal clone would fail.
    EXPECT_EQ(copy.get_option_handler(KV2_OPTION_EXPOSURE), on);
    std::shared_ptr<options_interface> snap;
    c.create_snapshot(snap);
    // The pointer is dereferenced next, so a missing snapshot has to end the test here.
    ASSERT_TRUE(snap);
    EXPECT_TRUE(snap->supports_option(KV2_OPTION_EXPOSURE));
    EXPECT_FALSE(snap->supports_option(KV2_OPTION_LASER_POWER));

    // Self-assignment keeps the object.
    test_options& self = c;
    // The operator gets its own object as the source. One that cleared the target before copying
    // would lose the exposure option here.
    c = self;
    EXPECT_TRUE(c.supports_option(KV2_OPTION_EXPOSURE));

    int calls = 0;
    auto sub = c.register_options_changed_callback([&](const std::vector<kv2_option>&) { ++calls; });
    // The container hands back a subscription that is not active, and the callback stays silent:
    // neither setting an option nor registering another one raises calls above 0.
    EXPECT_FALSE(sub.active());
    c.get_option(KV2_OPTION_EXPOSURE).set(2);
    c.register_option(KV2_OPTION_BACKLIGHT_COMPENSATION, std::make_shared<fixed_option>());
    EXPECT_EQ(calls, 0);
}

TEST(SdkCoreInfo, ContainerCopiesAndMoves) {
    info_container a;
    a.register_info(KV2_CAMERA_INFO_NAME, "cam");
    // The copy has to come before the move, while a still holds its entry. b and c must then each
    // answer without relying on a.
    info_container b(a);
    info_container c(std::move(a));
    EXPECT_EQ(b.get_info(KV2_CAMERA_INFO_NAME), "cam");
    EXPECT_EQ(c.get_info(KV2_CAMERA_INFO_NAME), "cam");
    EXPECT_FALSE(c.supports_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
    EXPECT_THROW(c.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER), recoverable_exception);
    recoverable_exception e("bad value", KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // A copied exception keeps both its message and its type.
    recoverable_exception e2(e);
    EXPECT_STREQ(e2.what(), "bad value");
    EXPECT_EQ(e2.get_exception_type(), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

struct collector : frame_callback {
    std::vector<frame_interface*> frames;
    // The holder converts to a raw pointer for the list and gives up its reference when the
    // function returns. The stored pointers own nothing; here they serve only to compare
    // addresses.
    void on_frame(frame_holder f) override { frames.push_back(f); }
};

// The frames are declared before the block and the source, so they outlive them and can still
// count what their destructors release.
TEST(SdkCoreBlocks, IdentityPublishesEachFrameOnceAndFlushes) {
    counted_frame f;
    {
        identity_processing_block block;
        auto out = std::make_shared<collector>();
        block.set_output_callback(out);
        // The result arrives during the call, so the collector can be checked right after it
        // without waiting.
        block.invoke(frame_holder::acquire(&f));
        ASSERT_EQ(out->frames.size(), 1u);
        EXPECT_EQ(out->frames[0], &f);
    }
    EXPECT_EQ(f.acquired, 2);  // the caller's and the result's
    EXPECT_EQ(f.released, 2);

    // Without an output, results wait up to the publish-list size and are released on flush.
    counted_frame g;
    // Three results meet a limit of two: two stay pending and one is released at once, so released
    // is 1. As all three hold the same frame, the test does not fix which of them goes. flush()
    // releases the remaining two, which makes 3.
    frame_source source(2);
    for (int i = 0; i < 3; ++i) source.invoke_callback(frame_holder::acquire(&g));
    EXPECT_EQ(source.pending(), 2u);
    EXPECT_EQ(g.released, 1);
    source.flush();
    EXPECT_EQ(g.released, 3);
}

}  // namespace
