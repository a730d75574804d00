// Draws the eleven help pictures of the calibrator's GUI and writes them as
// one raw file: 640 x 360 RGBA pictures, top row first, one after the other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Color {
  uint8_t r, g, b, a = 255;
};

const Color kWhite{245, 245, 245}, kInk{30, 30, 34}, kBlue{0, 66, 128}, kLightBlue{0, 113, 197}, kGreen{0, 200, 0},
    kGrey{120, 130, 140}, kRed{230, 50, 60}, kYellow{240, 200, 40};

class Canvas {
 public:
  explicit Canvas(Color background) : pixels(kWidth * kHeight * 4) { Fill(0, 0, kWidth, kHeight, background); }

  void Put(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
    const int a = c.a;
    p[0] = static_cast<uint8_t>((c.r * a + p[0] * (255 - a)) / 255);
    p[1] = static_cast<uint8_t>((c.g * a + p[1] * (255 - a)) / 255);
    p[2] = static_cast<uint8_t>((c.b * a + p[2] * (255 - a)) / 255);
    p[3] = 255;
  }
  void Fill(int x0, int y0, int x1, int y1, Color c) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) Put(x, y, c);
  }
  void Frame(int x0, int y0, int x1, int y1, int t, Color c) {
    Fill(x0, y0, x1, y0 + t, c);
    Fill(x0, y1 - t, x1, y1, c);
    Fill(x0, y0, x0 + t, y1, c);
    Fill(x1 - t, y0, x1, y1, c);
  }
  void Disc(int cx, int cy, int r, Color c) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Put(x, y, c);
  }
  void Line(int x0, int y0, int x1, int y1, int t, Color c) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int i = 0; i <= steps; ++i) {
      const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      Fill(x - t / 2, y - t / 2, x - t / 2 + t, y - t / 2 + t, c);
    }
  }
  void Arrow(int x0, int y0, int x1, int y1, Color c) {
    Line(x0, y0, x1, y1, 4, c);
    const double a = std::atan2(y1 - y0, x1 - x0);
    for (double d : {2.6, -2.6})
      Line(x1, y1, x1 + static_cast<int>(18 * std::cos(a + d)), y1 + static_cast<int>(18 * std::sin(a + d)), 4, c);
  }
  const std::vector<uint8_t>& Pixels() const { return pixels; }

 private:
  std::vector<uint8_t> pixels;
};

// The target: dark bars of equal width in the middle, small checker blocks
// above and below them, on a white panel.
void Target(Canvas& c, int x, int y, int w, int h) {
  c.Fill(x, y, x + w, y + h, kWhite);
  const int bars = 6, margin = w / 10, barW = (w - 2 * margin) / (2 * bars - 1);
  const int top = y + h / 5, bottom = y + h - h / 5;
  for (int i = 0; i < bars; ++i) {
    const int bx = x + margin + 2 * i * barW;
    c.Fill(bx, top, bx + barW, bottom, kInk);
    // Checker blocks continue each bar in the opposite phase.
    c.Fill(bx + barW, top - barW, bx + 2 * barW < x + w - margin ? bx + 2 * barW : bx + barW, top, kInk);
    c.Fill(bx + barW, bottom, bx + 2 * barW < x + w - margin ? bx + 2 * barW : bx + barW, bottom + barW, kInk);
  }
}

void Camera(Canvas& c, int x, int y) {
  c.Fill(x, y, x + 120, y + 34, kGrey);
  c.Frame(x, y, x + 120, y + 34, 2, kInk);
  for (int lx : {x + 18, x + 60, x + 102}) c.Disc(lx, y + 17, 9, kInk);
  c.Disc(x + 60, y + 17, 4, kRed);
}

void Phone(Canvas& c, int x, int y, int w, int h) {
  c.Fill(x - 8, y - 18, x + w + 8, y + h + 18, kInk);
  Target(c, x, y, w, h);
}

std::vector<Canvas> DrawSlides() {
  std::vector<Canvas> s;
  // 0: overview - the camera looks at the target; the three corrections.
  s.emplace_back(Color{40, 60, 90});
  Camera(s.back(), 60, 160);
  Target(s.back(), 380, 70, 200, 220);
  s.back().Arrow(190, 177, 370, 177, kYellow);
  for (int i = 0; i < 3; ++i) s.back().Disc(250 + 40 * i, 300, 12, i == 2 ? kRed : kGreen);
  // 1: the pattern up close.
  s.emplace_back(Color{60, 45, 80});
  Target(s.back(), 120, 30, 400, 300);
  s.back().Frame(150, 20, 250, 80, 3, kYellow);
  // 2: printed on letter paper, checked with a ruler, mounted flat.
  s.emplace_back(Color{35, 75, 60});
  s.back().Fill(200, 20, 440, 330, kWhite);
  Target(s.back(), 230, 70, 180, 200);
  s.back().Fill(470, 20, 500, 330, kYellow);
  for (int y = 30; y < 330; y += 20) s.back().Fill(470, y, 486, y + 2, kInk);
  // 3: shown on a phone.
  s.emplace_back(Color{80, 60, 35});
  Phone(s.back(), 250, 60, 140, 240);
  // 4: position and orientation - distance between camera and target.
  s.emplace_back(Color{30, 70, 85});
  Camera(s.back(), 40, 200);
  Target(s.back(), 440, 60, 160, 200);
  s.back().Arrow(170, 300, 430, 300, kYellow);
  s.back().Arrow(430, 300, 170, 300, kYellow);
  s.back().Arrow(300, 120, 360, 80, kGreen);
  // 5: reflections on a phone screen.
  s.emplace_back(Color{85, 40, 45});
  Phone(s.back(), 250, 60, 140, 240);
  for (int i = 0; i < 40; ++i) s.back().Line(260 + i, 280 - i * 5, 380 + i, 80 - i * 5 + 200, 2, Color{255, 255, 255, 90});
  s.back().Line(200, 40, 440, 320, 8, kRed);
  // 6: connect the camera, press the start button.
  s.emplace_back(Color{45, 50, 70});
  s.back().Fill(40, 40, 240, 320, Color{36, 44, 51});
  s.back().Fill(70, 240, 210, 280, kLightBlue);
  s.back().Fill(60, 60, 220, 80, Color{62, 77, 89});
  Camera(s.back(), 380, 160);
  s.back().Line(500, 177, 600, 260, 5, kInk);
  // 7: rectification - the target clears the blue squares.
  s.emplace_back(Color{25, 35, 50});
  for (int r = 0; r < 6; ++r)
    for (int col = 0; col < 8; ++col)
      if ((r + col) % 3 != 0) s.back().Fill(col * 80 + 2, r * 60 + 2, col * 80 + 78, r * 60 + 58, Color{0, 66, 128, 200});
  Target(s.back(), 250, 110, 140, 140);
  s.back().Frame(246, 106, 394, 254, 2, kGreen);
  // 8: scale - outlines of the accepted positions and the progress bar.
  s.emplace_back(Color{55, 55, 60});
  for (int i = 0; i < 5; ++i) s.back().Frame(40 + i * 110, 60 + (i % 2) * 80, 140 + i * 110, 180 + (i % 2) * 80, 2, kBlue);
  Target(s.back(), 260, 100, 120, 130);
  s.back().Frame(256, 96, 384, 234, 3, kGreen);
  s.back().Fill(0, 330, 300, 360, kGreen);
  // 9: colour - the colour picture with the infrared inset.
  s.emplace_back(Color{70, 50, 30});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 4)
      if (y > 40 && y < 320 && x > 40 && x < 600)
        s.back().Fill(x, y, x + 4, y + 1, Color{static_cast<uint8_t>(80 + x / 5), static_cast<uint8_t>(60 + y / 3), 90});
  Target(s.back(), 280, 90, 140, 150);
  s.back().Fill(40, 240, 180, 320, Color{110, 110, 110});
  // 10: verify - a flat depth picture and a check mark.
  s.emplace_back(Color{30, 60, 40});
  for (int x = 60; x < 400; ++x)
    s.back().Fill(x, 60, x + 1, 300, Color{static_cast<uint8_t>(x * 255 / 400), 80, static_cast<uint8_t>(255 - x * 255 / 400)});
  s.back().Line(450, 180, 500, 240, 14, kGreen);
  s.back().Line(500, 240, 590, 110, 14, kGreen);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  const std::vector<Canvas> slides = DrawSlides();
  if (slides.size() != 11) return 1;
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  bool ok = true;
  for (const auto& s : slides) ok = ok && std::fwrite(s.Pixels().data(), 1, s.Pixels().size(), out) == s.Pixels().size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
