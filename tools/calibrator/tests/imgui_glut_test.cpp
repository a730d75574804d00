// The ImGui binding for GLUT: GLUT input into ImGui's input record, the
// frame clock, and a render that leaves the GL state as it found it.
#include <GL/freeglut.h>
#include <test_support/requires.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>

#include "imgui_glut.h"
#include "gldriver/gl_driver.h"

namespace {

// Gives a case its own GLUT window, GL context and ImGui context. The order in SetUp matters:
// glutInit precedes the window, the window brings the GL context, and the ImGui context must exist
// before the binding fills its input record.
class GlutBinding : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have_display()) TEST_SKIP_MISSING("a display (ctest gives each case one of its own)");
    gldriver::pin_gl_driver();
    int argc = 1;
    char name[] = "binding";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(320, 240);
    glutCreateWindow("binding");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    GlutBindingInit(false);
  }
  void TearDown() override {
    GlutBindingShutdown();
    // The state is zero until glutInit has run, as after a skip for want of a display. glutExit
    // takes GLUT down so that the next case in the same process can call glutInit again, which
    // freeglut otherwise treats as a fatal error.
    if (glutGet(GLUT_INIT_STATE)) glutExit();
  }
  // One frame: the binding's new frame, then `check` on the record it filled.
  template <class Check>
  void Frame(Check check) {
    GlutBindingNewFrame();
    check(ImGui::GetIO());
    ImGui::EndFrame();
  }
};

TEST_F(GlutBinding, KeyMapHoldsGlutCodes) {
  // Arrow and paging keys carry GLUT's special key numbers, the others the character code GLUT
  // reports. A letter pressed with Ctrl arrives as its control character, numbered by its place in
  // the alphabet: A is 1, C is 3, Z is 26.
  const struct {
    ImGuiKey key;
    int code;
  } cases[] = {{ImGuiKey_Tab, 9},         {ImGuiKey_LeftArrow, 100}, {ImGuiKey_RightArrow, 102},
               {ImGuiKey_UpArrow, 101},   {ImGuiKey_DownArrow, 103}, {ImGuiKey_PageUp, 104},
               {ImGuiKey_PageDown, 105},  {ImGuiKey_Home, 106},      {ImGuiKey_End, 107},
               {ImGuiKey_Delete, 127},    {ImGuiKey_Backspace, 8},   {ImGuiKey_Enter, 13},
               {ImGuiKey_Escape, 27},     {ImGuiKey_A, 1},           {ImGuiKey_C, 3},
               {ImGuiKey_V, 22},          {ImGuiKey_X, 24},          {ImGuiKey_Y, 25},
               {ImGuiKey_Z, 26}};
  for (const auto& c : cases) EXPECT_EQ(ImGui::GetIO().KeyMap[c.key], c.code) << c.key;
}

TEST_F(GlutBinding, KeysGoDownWithTheirCharacterAndComeUp) {
  GlutBindingKeyDown('7', 5, 5);
  EXPECT_TRUE(ImGui::GetIO().KeysDown['7']);
  // Stops the case here on a wrong size, because the next line reads the first element.
  ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], '7');
  GlutBindingKeyUp('7', 5, 5);
  EXPECT_FALSE(ImGui::GetIO().KeysDown['7']);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1) << "a release types nothing";
}

TEST_F(GlutBinding, MouseButtonsAndWheelReachTheNextFrame) {
  struct Event {
    int button, state;
  };
  // The down array is indexed by GLUT's button number. The wheel is the total left by the events
  // before the frame: a press and a release of button 4 together give -2.
  const struct {
    const char* name;
    std::vector<Event> events;
    bool down[3];
    float wheel;
  } cases[] = {
      {"left down", {{0, GLUT_DOWN}}, {true, false, false}, 0},
      {"right down", {{2, GLUT_DOWN}}, {false, false, true}, 0},
      {"left down and up", {{0, GLUT_DOWN}, {0, GLUT_UP}}, {false, false, false}, 0},
      {"button 3 changes nothing", {{1, GLUT_DOWN}, {3, GLUT_DOWN}, {3, GLUT_UP}}, {false, true, false}, 0},
      {"button 4 turns the wheel down", {{4, GLUT_DOWN}, {4, GLUT_UP}}, {false, false, false}, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one binding, so buttons still held are let go first. Otherwise the left
    // button of the first case would still be down in the second.
    for (int b = 0; b < 3; ++b) GlutBindingMouse(b, GLUT_UP, 0, 0);
    for (const auto& e : c.events) GlutBindingMouse(e.button, e.state, 40, 30);
    Frame([&](ImGuiIO& io) {
      for (int b = 0; b < 3; ++b) EXPECT_EQ(io.MouseDown[b], c.down[b]) << "button " << b;
      EXPECT_EQ(io.MouseWheel, c.wheel);
      EXPECT_EQ(io.MousePos.x, 40);
      EXPECT_EQ(io.MousePos.y, 30);
    });
    Frame([](ImGuiIO& io) { EXPECT_EQ(io.MouseWheel, 0) << "the wheel is taken once"; });
  }
  GlutBindingMotion(7, 9);
  Frame([](ImGuiIO& io) {
    EXPECT_EQ(io.MousePos.x, 7);
    EXPECT_EQ(io.MousePos.y, 9);
  });
}

TEST(GlutBindingClock, FrameTimeIsAlwaysPositive) {
  // Times are in milliseconds, the result in seconds: 1000 to 1016 gives 0.016. With no previous
  // time the result is a sixtieth. A clock that stands still or steps back, 1000 to 990, must
  // still give a tiny positive time, since ImGui asserts on a zero one after its first frame.
  const struct {
    int previous, now;
    bool hasPrevious;
    float expected;  // 0: any positive value
  } cases[] = {{0, 500, false, 1.0f / 60}, {1000, 1016, true, 0.016f}, {1000, 1000, true, 0}, {1000, 990, true, 0}};
  for (const auto& c : cases) {
    const float t = GlutBindingFrameTime(c.previous, c.now, c.hasPrevious);
    EXPECT_GT(t, 0) << c.previous << " -> " << c.now;
    if (c.expected > 0) EXPECT_FLOAT_EQ(t, c.expected);
    else EXPECT_LT(t, 0.001f);
  }
}

TEST_F(GlutBinding, FramesBackToBackHaveAPositiveFrameTimeAndWindowSize) {
  Frame([](ImGuiIO& io) {
    EXPECT_EQ(io.DisplaySize.x, 320);
    EXPECT_EQ(io.DisplaySize.y, 240);
  });
  for (int i = 0; i < 5; ++i) Frame([](ImGuiIO& io) { EXPECT_GT(io.DeltaTime, 0); });
  EXPECT_NE(ImGui::GetIO().Fonts->TexID, ImTextureID(0)) << "the font atlas became a texture";
}

// The render restores what it changes; with nothing to draw into (a
// minimised window) it changes nothing at all.
TEST_F(GlutBinding, RenderLeavesTheGlStateAsItWas) {
  for (const bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "minimised" : "shown");
    GlutBindingNewFrame();
    ImGui::Begin("window");
    ImGui::Text("text");
    ImGui::End();
    ImGui::Render();
    // Set after ImGui::Render, so the draw data still holds the window's contents and the zero
    // size is met by the binding's render alone.
    if (minimised) ImGui::GetIO().DisplaySize = ImVec2(0, 0);
    // These values differ from the window's own 320 by 240 and from GL's defaults, so a render
    // that resets the state instead of restoring it fails the checks below.
    glViewport(3, 4, 100, 90);
    glScissor(1, 2, 50, 60);
    glMatrixMode(GL_TEXTURE);
    GLint before[4], scissor[4];
    glGetIntegerv(GL_VIEWPORT, before);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    GlutBindingRender(ImGui::GetDrawData());
    GLint after[4], scissorAfter[4], mode = 0;
    glGetIntegerv(GL_VIEWPORT, after);
    glGetIntegerv(GL_SCISSOR_BOX, scissorAfter);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(after[i], before[i]);
      EXPECT_EQ(scissorAfter[i], scissor[i]);
    }
    EXPECT_EQ(mode, GL_TEXTURE);
    // A new GL context has these four switched off and the test turns none of them on, so one
    // found enabled was left on by the binding.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glMatrixMode(GL_MODELVIEW);
  }
}

}  // namespace
