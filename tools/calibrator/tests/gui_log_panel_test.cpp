// The GUI's output log drawn into ImGui's draw lists, without a window:
// every letter of every line lands inside the log's box.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "gui_resources.h"
#include "gui_view.h"

namespace {

class LogPanelDraw : public testing::TestWithParam<float> {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440, 810);
    io.DeltaTime = 1.0f / 60;
    // Borders drawn as plain triangles: every textured quad is then a glyph.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    const Fieldtuner::EmbeddedFile text = Fieldtuner::TextFont();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(text.data), static_cast<int>(text.size),
                                          GetParam(), &config);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(); }

  struct Glyphs {
    int count = 0;
    float left = 1e9f, right = -1e9f;
  };
  // One frame with the panel at (x, y), size (width, height): the glyphs
  // drawn, and how far left and right they reach.
  Glyphs DrawFrame(Fieldtuner::LogPanel& panel, float x, float y, float width, float height) {
    ImGui::NewFrame();
    ImGui::PushFont(font);
    panel.Draw(x, y, width, height);
    ImGui::PopFont();
    ImGui::Render();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    Glyphs g;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      int textured = 0;
      for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.uv.x == white.x && v.uv.y == white.y) continue;
        ++textured;
        g.left = std::min(g.left, v.pos.x);
        g.right = std::max(g.right, v.pos.x);
      }
      g.count += textured / 4;
    }
    return g;
  }
  static int Letters(const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](unsigned char c) { return std::isgraph(c) != 0; }));
  }

  ImFont* font = nullptr;
};

TEST_P(LogPanelDraw, LongLinesWrapInsideTheBox) {
  Fieldtuner::LogPanel panel;
  panel.Append("Start scale calibration");
  // A scale-phase progress line, a text with its own line breaks, a path
  // with no space to break at, and an empty entry.
  panel.Append("Scale: 3 of 15 target views taken (at 702, 688, 731 mm); 412 frames, 3 used, rejected 301 (status "
               "1011) 97 (status 1012) 11 (status 1005)");
  panel.Append("Rotation angles:\nleft 0.0123 -0.0456 0.0789\nright -0.0111 0.0222 -0.0333");
  panel.Append("/tmp/a/very/long/result/folder/Mernak/FT/FieldtuneResult/FT0001/FT12/RGBCalib/frame_0001_left.png");
  panel.Append("\n");
  const float x = 300, y = 20, width = 420, height = 780;
  // The frame that scrolls to the new last line, then the one that shows it.
  DrawFrame(panel, x, y, width, height);
  const Glyphs g = DrawFrame(panel, x, y, width, height);
  EXPECT_EQ(g.count, Letters("Output") + Letters(panel.Text())) << "letters cut off";
  EXPECT_GE(g.left, x);
  EXPECT_LE(g.right, x + width);
}

INSTANTIATE_TEST_SUITE_P(FontSizes, LogPanelDraw, testing::Values(12.0f, 16.0f, 20.0f),
                         [](const testing::TestParamInfo<float>& i) { return std::to_string(static_cast<int>(i.param)); });

}  // namespace
