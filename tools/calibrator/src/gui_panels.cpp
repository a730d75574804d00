// The GUI's widgets, drawn once per window frame: the control panel, the
// help slides or the result box, and the output log.
#include <GL/freeglut.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "capture_manager.h"
#include "gui_resources.h"
#include "gui_view.h"
#include "imgui_glut.h"
#include "result_codes.h"

namespace Fieldtuner {

namespace {

ImVec4 Rgba(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

const ImVec4 kPanelGrey = Rgba(36, 44, 51), kFrameGrey = Rgba(62, 77, 89), kLogBackground = Rgba(9, 11, 13),
             kScrollbarBackground = Rgba(14, 17, 20), kScrollbarGrab = Rgba(54, 66, 67), kTitleBar = Rgba(27, 33, 38),
             kButtonBlue = Rgba(0, 115, 200), kGrabBlue = Rgba(0, 113, 197), kPaleText = Rgba(195, 213, 229),
             kWhite = Rgba(255, 255, 255), kBlack = Rgba(0, 0, 0), kAlertRed = Rgba(255, 46, 54),
             kSuccessGreen = Rgba(0, 255, 0), kTransparent = Rgba(0, 0, 0, 0);

// Lightened or darkened by `by` on each colour channel, alpha kept.
ImVec4 Shade(const ImVec4& c, float by) {
  // Keeps channels in range: a red of 0 darkened by 0.1 stays 0, and a red of 1 lightened by 0.1
  // stays 1.
  const auto clamp = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
  return ImVec4(clamp(c.x + by), clamp(c.y + by), clamp(c.z + by), c.w);
}

// Pushes three colours, so the caller has to match it with PopStyleColor(3).
void PushButtonColors(const ImVec4& c) {
  ImGui::PushStyleColor(ImGuiCol_Button, c);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Shade(c, 0.1f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, Shade(c, -0.1f));
}

constexpr ImGuiWindowFlags kFixedWindow = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
constexpr ImGuiWindowFlags kBareWindow = kFixedWindow | ImGuiWindowFlags_NoTitleBar;

int64_t SecondsSince(int64_t start) {
  // The start value is a raw tick count of steady_clock, the same clock as here; a count from
  // another clock would give nonsense. The result drops fractions, so 899.9 seconds count as 899.
  const auto elapsed = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(start);
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

// A slider over whole numbers shown without decimals.
bool IntSlider(const char* id, int& value, int minimum, int maximum) {
  float v = static_cast<float>(value);
  if (!ImGui::SliderFloat(id, &v, static_cast<float>(minimum), static_cast<float>(maximum), "%.0f")) return false;
  // True is returned only when the whole number changes. A drag within the same number reports
  // nothing, so callers do not log or send the value again on each frame.
  const int next = static_cast<int>(v);
  if (next == value) return false;
  value = next;
  return true;
}

}  // namespace

// Needs a current GL context and a picture of kSlideWidth by kSlideHeight pixels, four bytes each.
// OpenGL copies the pixels, and the caller owns the returned texture name.
GLuint CreateSlideTexture(const unsigned char* picture) {
  glEnable(GL_TEXTURE_2D);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without them the
  // texture would be incomplete and not show.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Pixel store settings are global GL state, so the alignment is set here and not assumed. RGBA
  // rows are multiples of four bytes in any case.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSlideWidth, kSlideHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  return id;
}

void GuiView::SetupStyle() {
  ImGuiIO& io = ImGui::GetIO();
  // Static because ImGui keeps the pointer until the font atlas is built; a local array would be
  // gone by then. The list is pairs of first and last code point, ended by 0.
  static const ImWchar kIconRange[] = {0xF000, 0xF3FF, 0};
  const EmbeddedFile text = TextFont(), icons = IconFont();
  const auto load = [&](float textSize, float iconSize) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the fonts live in the program's read-only data
    config.OversampleH = config.OversampleV = 1;
    ImFont* font = io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(text.data), static_cast<int>(text.size),
                                                  textSize, &config);
    // Merging adds the icons to the text font loaded just before, so one ImFont serves both. It
    // has to be switched on between the two loads.
    config.MergeMode = true;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(icons.data), static_cast<int>(icons.size), iconSize,
                                   &config, kIconRange);
    return font;
  };
  // The first font added is ImGui's default, so text drawn with no font pushed would appear in the
  // large one.
  mLargeFont = load(20, 20);
  mSmallFont = load(15, 16);

  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.ScrollbarRounding = 0;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = kWhite;
  c[ImGuiCol_WindowBg] = kPanelGrey;
  c[ImGuiCol_Border] = kWhite;
  c[ImGuiCol_BorderShadow] = kTransparent;
  c[ImGuiCol_FrameBg] = kFrameGrey;
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = kTitleBar;
  c[ImGuiCol_TitleBgActive] = kPanelGrey;
  c[ImGuiCol_ScrollbarBg] = kScrollbarBackground;
  c[ImGuiCol_ScrollbarGrab] = kScrollbarGrab;
  c[ImGuiCol_ScrollbarGrabHovered] = Shade(kScrollbarGrab, 0.1f);
  c[ImGuiCol_ScrollbarGrabActive] = Shade(kScrollbarGrab, -0.1f);
  c[ImGuiCol_PopupBg] = kFrameGrey;  // the combo box's list
  c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_SliderGrabActive] = kGrabBlue;
  c[ImGuiCol_Button] = kButtonBlue;
  c[ImGuiCol_ButtonHovered] = Shade(kButtonBlue, 0.1f);
  c[ImGuiCol_ButtonActive] = Shade(kButtonBlue, -0.1f);
}

void GuiView::DrawControlPanel() {
  // Runs before the frame is built, so the camera list is up to date before an index into it is
  // used.
  OnDevicesChanged();
  GlutBindingNewFrame();
  const float W = static_cast<float>(mWindowWidth), H = static_cast<float>(mWindowHeight);
  const float P = static_cast<float>(mPanelWidth), L = static_cast<float>(mLogHeight);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(P, H));
  ImGui::Begin("Control Panel", nullptr, kBareWindow);
  ImGui::PushFont(mSmallFont);
  if (mCameras.empty()) {
    // 2 selects the help slides, 0 the failure box, and other values the success box. With no
    // camera a previous result is dropped, and no start button is drawn.
    mResultView = 2;
    ImGui::Text("No device detected.");
  } else {
    // A result belongs to the camera it was measured on, so a change of serial number returns to
    // the help. The comparison has to come before the new serial is stored.
    if (mCameras[mCameraIndex].serialNumber != mShownSerial) mResultView = 2;
    mShownSerial = mCameras[mCameraIndex].serialNumber;
    DrawDeviceList();
    for (int i = 0; i < 8; ++i) ImGui::Spacing();
    // Gives the header the window's own colour so that it looks like plain text; popped right away
    // so that other headers keep theirs.
    ImGui::PushStyleColor(ImGuiCol_Header, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    mAdvancedOpen = ImGui::CollapsingHeader("Advanced Settings");
    ImGui::PopStyleColor();
    if (mAdvancedOpen) DrawAdvancedSettings();
    // Help and result appear only while no calibration runs. Both open their own window inside
    // this one; after their End the drawing goes on in the control panel, where the start button
    // belongs.
    if (mState == 0) {
      if (mResultView == 2) DrawHelpSlides();
      else DrawResultBox();
    }
    DrawStartStop();
  }
  ImGui::PopFont();
  ImGui::End();
  ImGui::PushFont(mSmallFont);
  // The log takes the strip right of the panel at the bottom. In a 1280 by 800 window with a panel
  // of 300 and a log of 200, it starts at (300, 600) and measures 980 by 200.
  mLogScrolled = mLogPanel->Draw(P, H - L, W - P, L);
  ImGui::PopFont();
  // Closes the ImGui frame. Widgets drawn after this point would be outside any frame, so new ones
  // go above it.
  ImGui::Render();
  GlutBindingRender(ImGui::GetDrawData());
}

void GuiView::DrawDeviceList() {
  const float P = static_cast<float>(mPanelWidth);
  const ImVec2 corner = ImGui::GetWindowPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The draw list paints in order, so the band has to be added before the text and combo box that
  // lie on it.
  draw->AddRectFilled(corner, ImVec2(corner.x + P, corner.y + 40), ImGui::GetColorU32(kFrameGrey));
  draw->AddLine(corner, ImVec2(corner.x + P, corner.y), ImGui::GetColorU32(kBlack));

  ImGui::Text("Devices:");
  ImGui::SameLine();
  ImGui::PushItemWidth(-1);
  PushButtonColors(kFrameGrey);
  if (mState == 0) {
    // Holds pointers into the strings of mCameras, valid only as long as that list is unchanged,
    // so it is rebuilt on each frame and not kept.
    std::vector<const char*> serials;
    for (const auto& c : mCameras) serials.push_back(c.serialNumber.c_str());
    // Combo writes the choice straight into mCameraIndex, so the old index is saved first. Picking
    // the same camera again then keeps the result box and does not reload the option ranges.
    const int before = mCameraIndex;
    if (ImGui::Combo("##devices", &mCameraIndex, serials.data(), static_cast<int>(serials.size())) &&
        mCameraIndex != before) {
      mResultView = 2;
      LoadCameraOptionRanges(mCameraIndex);
    }
  } else {
    // During a run the list has one entry and its own index variable, so the camera in use cannot
    // be switched.
    const char* only[] = {mCameras[mCameraIndex].serialNumber.c_str()};
    mComboPlaceholder = 0;
    ImGui::Combo("##devices", &mComboPlaceholder, only, 1);
  }
  ImGui::PopStyleColor(3);
  ImGui::PopItemWidth();
  // The item rectangle is that of the last widget, the combo box, so no other widget may come
  // between the two.
  draw->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(kPaleText),
                ImGui::GetStyle().FrameRounding);

  const CameraInfo& camera = mCameras[mCameraIndex];
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
  ImGui::PushStyleColor(ImGuiCol_Text, kPaleText);
  // A null colour keeps the pale text pushed above. The fixed column at 130 lines the values up
  // whatever the label's length.
  const auto row = [](const char* label, const std::string& value, const ImVec4* color) {
    ImGui::Text("%s", label);
    ImGui::SameLine(130);
    if (color) ImGui::TextColored(*color, "%s", value.c_str());
    else ImGui::Text("%s", value.c_str());
  };
  row("Device PID:", camera.productId, nullptr);
  row("Device name:", camera.name, nullptr);
  row("Serial number:", camera.serialNumber, nullptr);
  row("Firmware version:", camera.firmwareVersion, IsFirmwareSupported(camera) ? nullptr : &kAlertRed);
  ImGui::PopStyleColor();
}

void GuiView::DrawAdvancedSettings() {
  mAutoExposure = true;
  CameraInfo& camera = mCameras[mCameraIndex];
  const bool color = (camera.capabilityFlags & kCapabilityColor) != 0;
  // Collects the changes of this frame, so that the values are sent once at the end and not from
  // each widget.
  bool apply = false;
  ImGui::SetCursorPosX(3);
  ImGui::Text("    Auto Exposure Brightness Sweep:");
  ImGui::SetCursorPosX(20);
  if (ImGui::RadioButton("Auto", &mAutoSetpoint, 1)) {
    mSetpoint.value = mSetpoint.defaultValue;
    mColorBrightness.value = mColorBrightness.defaultValue;
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(100);
  // Choosing Manual applies the values at once, even if no slider is moved, so that the capture
  // uses what the sliders show.
  if (ImGui::RadioButton("Manual", &mAutoSetpoint, 0)) apply = true;
  mCaptureManager->SetAutoSetpoint(mAutoSetpoint);
  if (mAutoSetpoint == 0) {
    ImGui::Text("        IR:");
    ImGui::SameLine();
    ImGui::SetCursorPosX(80);
    ImGui::PushItemWidth(-1);
    if (IntSlider("##AEsetpoint", mSetpoint.value, mSetpoint.minimum, mSetpoint.maximum)) {
      ShowStatus("Ae setpoint: " + std::to_string(mSetpoint.value));
      apply = true;
    }
    ImGui::PopItemWidth();
    if (color) {
      ImGui::Text("        RGB:");
      ImGui::SameLine();
      ImGui::SetCursorPosX(80);
      ImGui::PushItemWidth(-1);
      if (IntSlider("##AEbrightness", mColorBrightness.value, mColorBrightness.minimum, mColorBrightness.maximum)) {
        ShowStatus("Ae brightness: " + std::to_string(mColorBrightness.value));
        apply = true;
      }
      ImGui::PopItemWidth();
    }
    ImGui::Text("    ");
    ImGui::SameLine();
    ImGui::SetCursorPosX(80);
    if (ImGui::Button("Restore to Default Values")) {
      mSetpoint.value = mSetpoint.defaultValue;
      mColorBrightness.value = mColorBrightness.defaultValue;
      apply = true;
    }
  }
  ImGui::Text("    Timeout:");
  ImGui::SameLine();
  ImGui::SetCursorPosX(80);
  ImGui::PushItemWidth(-1);
  // The buttons step by 15, or by 100 with Ctrl held. DrawStartStop compares with this value on
  // each frame, so a change made during a run takes effect straight away.
  ImGui::InputInt("##Timeout", &mTimeout, 15, 100);
  ImGui::PopItemWidth();
  // Compares the first six characters with the whole prefix, so the prefix must be six characters
  // long to match. A shorter serial number simply does not match.
  if (camera.serialNumber.compare(0, 6, kEthernetSerialPrefix) == 0) {
    ImGui::PushItemWidth(-1);
    ImGui::Text("Inter Packet Delay [Depth]:");
    // The slider's return value is not needed: the comparison with the applied value further down
    // finds the change.
    IntSlider("##Inter Packet Delay [Depth]", camera.ipdDepth, 0, 1000);
    ImGui::Text("Inter Packet Delay [Color]:");
    IntSlider("##Inter Packet Delay [Color]", camera.ipdColor, 0, 1000);
    ImGui::PopItemWidth();
    // The camera may refuse a value; the window goes on either way.
    try {
      if (camera.ipdDepth != camera.ipdDepthApplied) {
        // Noted as applied before the call. If the camera refuses and throws, the same value is
        // not sent again on each frame; the next attempt comes when the slider moves. The status
        // line is reached only on success.
        camera.ipdDepthApplied = camera.ipdDepth;
        mCaptureManager->SetInterPacketDelayDepth(camera.ipdDepth);
        ShowStatus("Inter Packet Delay [Depth]: " + std::to_string(camera.ipdDepth));
      }
      // A throw from the depth setting skips this part for one frame. On the next frame the depth
      // counts as applied, so a pending colour value gets its turn.
      if (camera.ipdColor != camera.ipdColorApplied) {
        camera.ipdColorApplied = camera.ipdColor;
        mCaptureManager->SetInterPacketDelayColor(camera.ipdColor);
        ShowStatus("Inter Packet Delay [Color]: " + std::to_string(camera.ipdColor));
      }
    } catch (const std::exception& e) {
      ShowStatus(std::string("Inter packet delay not set: ") + e.what());
    }
  }
  if (color) ImGui::Checkbox("Skip RGB Calibration", &mSkipRgb);
  if (apply) {
    // Automatic mode has to be off for fixed values. This agrees with mAutoSetpoint, since apply
    // is set only by the Manual button and by widgets shown in manual mode.
    mCaptureManager->SetAutoSetpoint(0);
    mCaptureManager->SetAeSetpoint(mSetpoint.value);
    mCaptureManager->SetBrightness(static_cast<uint32_t>(mColorBrightness.value), true);
  }
}

void GuiView::DrawStartStop() {
  for (int i = 0; i < 10; ++i) ImGui::Spacing();
  const char* label = mState == 0 ? "Start Calibration" : "Stop Calibration";
  const ImVec2 text = ImGui::CalcTextSize(label);
  const ImVec2 size(text.x + 12, text.y + 12);
  // Centres the button in the space left; the lower bound of 0 keeps it from moving left of the
  // margin when the panel is narrower than the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - size.x) / 2));
  if (mState == 0) {
    const bool pressed = ImGui::Button(label, size);
    // The hover test refers to the last widget, so it must directly follow the button. The tooltip
    // only informs; a press still leads to StartCalibration.
    if (ImGui::IsItemHovered() && !IsFirmwareSupported(mCameras[mCameraIndex])) {
      ImGui::BeginTooltip();
      ImGui::TextColored(kAlertRed, "Error, firmware on device is outdated");
      ImGui::EndTooltip();
    }
    if (pressed) {
      SetIdle(true);
      mShowDemo = false;
      glutPostRedisplay();
      StartCalibration();
    }
    return;
  }
  // The time limit is checked while drawing, so it depends on the window being redrawn during the
  // run. With a limit of 900 the run goes on at 899 seconds and stops at 900.
  const bool timedOut = SecondsSince(mStartTime) >= mTimeout;
  if (timedOut) {
    // The code and its text are set before StopCalibration is called below, so the run ends with
    // the timeout as its recorded reason.
    mResultCode = 3101;
    ShowStatus(ResultCodeToText(3101));
  }
  PushButtonColors(kAlertRed);
  const bool pressed = ImGui::Button(label, size);
  // Takes back the three colours of PushButtonColors.
  ImGui::PopStyleColor(3);
  if (pressed || timedOut) {
    StopCalibration();
    // A press in the very frame of the timeout counts as a timeout, so only one of the two
    // messages appears.
    if (!timedOut) ShowStatus("Calibration has been cancelled.\n");
  }
}

void GuiView::DrawHelpSlides() {
  const float W = static_cast<float>(mWindowWidth), P = static_cast<float>(mPanelWidth);
  const int H = mWindowHeight, L = mLogHeight;
  ImGui::SetNextWindowPos(ImVec2(P + 15, static_cast<float>(H / 25)));
  // Leaves a gap above the log. With a height of 800 and a log of 200, the box starts at 800 / 25
  // = 32 and is 750 - 200 = 550 high, so it ends at 582, above the log at 600.
  ImGui::SetNextWindowSize(ImVec2(W - P - 25, static_cast<float>(H * 15 / 16 - L)));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kTransparent);
  ImGui::PushStyleColor(ImGuiCol_Text, kPaleText);
  ImGui::Begin("modehelp_popup", nullptr, kBareWindow);
  ImGui::PushFont(mLargeFont);
  glEnable(GL_TEXTURE_2D);
  if (!mShowDemo) {
    ImGui::TextWrapped("%s", HelpIntroduction());
    if (ImGui::Button("Show Demo")) mShowDemo = true;
  } else {
    if (ImGui::Button("Close Demo")) mShowDemo = false;
  }
  // Tested again, not joined to the branch above, so that a press on either button takes effect in
  // the same frame.
  if (mShowDemo) {
    // Keeps the ratio of 640 to 360: a window 800 high gives a picture 320 high and about 569
    // wide.
    const float h = 0.4f * static_cast<float>(H), w = h * 640 / 360;
    if (mSlideIndex > 0) {
      ImGui::SetCursorPosX(200);
      if (ImGui::Button("Back")) mSlideIndex -= 1;
      ImGui::SameLine();
    }
    ImGui::SetCursorPosX(250);
    // Taken after Back and before Next. Picture and text below use this one value, so they match
    // even in the frame where Next is pressed.
    const unsigned shown = mSlideIndex % kSlideCount;
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(mSlideTextures[shown])), ImVec2(w, h),
                 ImVec2(0, 0), ImVec2(1, 1));
    if (shown < kSlideCount - 1) {
      ImGui::SameLine();
      ImGui::SetCursorPosX(w + 200 + 52);
      if (ImGui::Button("Next")) mSlideIndex += 1;
    }
    mSlideIndex %= kSlideCount;
    ImGui::TextWrapped("%s", SlideText(static_cast<int>(shown)));
  } else {
    // Closing the demo rewinds it, so it opens on the first slide next time.
    mSlideIndex = 0;
  }
  glDisable(GL_TEXTURE_2D);
  ImGui::PopFont();
  ImGui::End();
  ImGui::PopStyleColor(2);
}

void GuiView::DrawResultBox() {
  const float W = static_cast<float>(mWindowWidth), P = static_cast<float>(mPanelWidth);
  const int H = mWindowHeight, L = mLogHeight;
  // From a third down to 10 pixels above the Output pane.
  ImGui::SetNextWindowPos(ImVec2(P + 15, static_cast<float>(H / 3)));
  // With a height of 800 and a log of 200 the box starts at 266 and is 800 - 200 - 10 - 266 = 324
  // high. In a low window, such as 400 with the same log, the 57 left over is raised to 60 so that
  // the box does not vanish.
  ImGui::SetNextWindowSize(ImVec2(W - P - 25, static_cast<float>(std::max(H - L - 10 - H / 3, 60))));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kTransparent);
  ImGui::Begin("calibrationresults_popup", nullptr, kBareWindow);
  ImGui::PushFont(mLargeFont);
  // DrawControlPanel calls this only when the value is not 2, so whatever is not 0 here is a
  // success.
  if (mResultView == 0) {
    ImGui::TextColored(kAlertRed, "Calibration Failed");
    ImGui::TextColored(kPaleText, "Calibration was not able to complete.");
  } else {
    ImGui::TextColored(kSuccessGreen, "Calibration Successful");
    ImGui::TextWrapped(
        "Results updated to the device. Please check depth quality with Mernak Korvane Flatscope or other tools that "
        "fit your product usage. If necessary, rerun the calibration until satisfactory result is achieved.");
  }
  // Goes back to the help slides from the next frame on.
  if (ImGui::Button("OK")) mResultView = 2;
  ImGui::PopFont();
  ImGui::End();
  ImGui::PopStyleColor();
}

// Returns true only for a frame in which it moved the view to the end of the text.
bool LogPanel::Draw(float x, float y, float width, float height) {
  bool scrolled = false;
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  // Padding, border and background are read when the window begins, so they are pushed before
  // Begin. The pops at the end must match: one text colour inside the window, then two colours and
  // two style variables.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kLogBackground);
  ImGui::PushStyleColor(ImGuiCol_Border, kPanelGrey);
  ImGui::Begin("Output", nullptr, kFixedWindow);
  ImGui::PushStyleColor(ImGuiCol_Text, kPaleText);
  {
    // Covers the lines and scrollToEnd, which other code may change at the same time. The mutex is
    // not recursive, so JoinedLines must not lock it itself.
    std::lock_guard<std::mutex> guard(mutex);
    const std::string all = JoinedLines();
    // Long lines (the scale phase's progress, paths) wrap at the box's edge.
    ImGui::PushTextWrapPos(0.0f);
    // Takes the text as it is, so a percent sign in a message is not read as a format.
    ImGui::TextUnformatted(all.c_str(), all.c_str() + all.size());
    ImGui::PopTextWrapPos();
    if (scrollToEnd) {
      // A one-time request: once it is cleared, the user can scroll up and stay there until the
      // flag is set again.
      scrollToEnd = false;
      // Has to follow the text, because it scrolls to the current drawing position; 1.0 puts that
      // position at the bottom edge.
      ImGui::SetScrollHereY(1.0f);
      scrolled = true;
    }
  }
  ImGui::PopStyleColor();
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
  return scrolled;
}

}  // namespace Fieldtuner
