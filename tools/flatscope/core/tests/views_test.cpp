// The ImGui drawing of plots and hints, in a context without a window.
#include "flatscope/aim_hints_view.h"
#include "flatscope/metric_plot_view.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

using namespace kv2::flatscope;
using namespace std::chrono_literals;

namespace {

class HeadlessImGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.f / 60.f;
    // Without a file name ImGui neither loads nor saves window settings, so runs do not influence
    // each other.
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    // Builds the font atlas, which ImGui needs before NewFrame; the pixels themselves are not
    // used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // One window frame drawing `body` inside a panel; returns the panel's vertex count.
  template <class F>
  int frame(F body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 700));
    ImGui::Begin("panel");
    // Taken after Begin, so the panel's own background and title do not count and an empty body
    // gives 0.
    const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    body();
    const int drawn = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    ImGui::End();
    ImGui::Render();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // A push without its pop in the drawing code would leave an entry on one of these stacks.
    EXPECT_EQ(g.ColorStack.Size, 0);
    EXPECT_EQ(g.StyleVarStack.Size, 0);
    EXPECT_EQ(g.FontStack.Size, 0);
    return drawn;
  }
};

TEST_F(HeadlessImGui, PlotDrawsOnlyWhileValidAndOpensToHelpAndLine) {
  kv2::manual_clock clock;
  metric_plot plot("Fill-Rate", 0, 100, "%", "line 1\nline 2\n", false, clock);
  plot.add_value(97.5f);
  // A value alone does not make the plot visible; it takes a valid sample after the clock has
  // moved on.
  EXPECT_EQ(frame([&] { render(plot, {}); }), 0);  // validity window not elapsed

  clock.advance(2s);
  plot.add_validity_sample(true);
  EXPECT_GT(frame([&] { render(plot, {}); }), 0);

  // Open the tree node: the help box and the line plot follow.
  ImVec2 plot_size;
  frame([&] {
    // Marks the tree node as open, as a click would. The id depends on the current window, so this
    // must run inside the panel and before render().
    ImGui::GetStateStorage()->SetInt(ImGui::GetID(plot.label().c_str()), 1);
    plot.add_validity_sample(true);
    render(plot, {});
    // Refers to the last item drawn, which is the line plot when the node is open.
    plot_size = ImGui::GetItemRectSize();
  });
  EXPECT_EQ(plot_size.x, 270);
  EXPECT_EQ(plot_size.y, 50);
}

TEST_F(HeadlessImGui, HintBoxIsCentredOnTheView) {
  const view_rect view{300, 20, 980, 700};
  frame([&] { show_hint(view, aim_hint::rotate_left, nullptr, nullptr); });
  const hint_text t = text_of(aim_hint::rotate_left);
  const ImGuiWindow* box = ImGui::FindWindowByName(t.title);
  ASSERT_NE(box, nullptr);
  // The view's centre is x = 300 + 980 / 2 = 790, and half the box width of 400 is taken off,
  // which gives 590. In y it is 370 - 38 = 332.
  EXPECT_EQ(box->Pos.x, 300 + 490 - 200);
  EXPECT_EQ(box->Pos.y, 20 + 350 - 38);
  EXPECT_EQ(box->Size.x, 400);
  EXPECT_EQ(box->Size.y, 76);
  EXPECT_TRUE(box->Flags & ImGuiWindowFlags_NoTitleBar);

  frame([&] { show_hint(view, aim_hint::none, nullptr, nullptr); });
  // ImGui also finds windows from earlier frames, so the rotate_left box would still turn up here.
  // The title looked up is one that this test has not shown.
  EXPECT_EQ(ImGui::FindWindowByName(text_of(aim_hint::point_to_wall).title), nullptr);
}

}  // namespace
