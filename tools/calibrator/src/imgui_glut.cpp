/*
 * Connects ImGui to a GLUT window and draws its output with fixed-function OpenGL. The input
 * callbacks write keys and pointer position straight into ImGui's IO, while buttons and wheel wait
 * in globals until GlutBindingNewFrame hands them over. GlutBindingInit needs an ImGui context;
 * each frame then runs from GlutBindingNewFrame to GlutBindingRender, and GlutBindingShutdown ends
 * with destroying the context. The globals make this a binding for one window.
 */
#include "imgui_glut.h"

#include <GL/freeglut.h>
#include <imgui.h>

namespace {

GLuint gFontTexture = 0;
int gPreviousTime = 0;
bool gHasPreviousTime = false;
// Buttons held down at the moment, by GLUT number; kept between frames, as GLUT reports only the
// changes.
bool gMousePressed[3] = {false, false, false};
float gMouseWheel = 0;

// GLUT knows the modifiers only during an input callback, so call this from nowhere else.
void SetModifiers(ImGuiIO& io) {
  const int mods = glutGetModifiers();
  io.KeyCtrl = (mods & GLUT_ACTIVE_CTRL) != 0;
  io.KeyShift = (mods & GLUT_ACTIVE_SHIFT) != 0;
  io.KeyAlt = (mods & GLUT_ACTIVE_ALT) != 0;
}

void CreateFontTexture() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // The caller's texture binding is put back at the end, so building the atlas in mid-frame
  // disturbs nothing.
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, &gFontTexture);
  glBindTexture(GL_TEXTURE_2D, gFontTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Row length 0 means rows follow each other without gaps, which is how ImGui lays out the atlas.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // ImGui hands this id back as TextureId in its draw commands, where GlutBindingRender turns it
  // into a texture name again.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(gFontTexture)));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace

bool GlutBindingInit(bool installKeyUp) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Tab] = 9;
  io.KeyMap[ImGuiKey_LeftArrow] = GLUT_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLUT_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLUT_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLUT_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLUT_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLUT_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLUT_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLUT_KEY_END;
  io.KeyMap[ImGuiKey_Delete] = 127;
  io.KeyMap[ImGuiKey_Backspace] = 8;
  io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeyMap[ImGuiKey_Escape] = 27;
  // With Ctrl held, GLUT delivers letters as ASCII control codes, the letter's code minus 64:
  // Ctrl+V is 86 - 64 = 22.
  io.KeyMap[ImGuiKey_A] = 1;
  io.KeyMap[ImGuiKey_C] = 3;
  io.KeyMap[ImGuiKey_V] = 22;
  io.KeyMap[ImGuiKey_X] = 24;
  io.KeyMap[ImGuiKey_Y] = 25;
  io.KeyMap[ImGuiKey_Z] = 26;
  // Only key-up is installed here; the window's own keyboard handler has to pass presses to
  // GlutBindingKeyDown, as GuiView::OnKeyboard does when idle.
  if (installKeyUp) glutKeyboardUpFunc(GlutBindingKeyUp);
  return true;
}

void GlutBindingKeyDown(unsigned char key, int, int) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[key] = true;
  SetModifiers(io);
  io.AddInputCharacter(key);
}

void GlutBindingKeyUp(unsigned char key, int, int) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[key] = false;
  SetModifiers(io);
}

void GlutBindingMotion(int x, int y) { ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y)); }

void GlutBindingMouse(int button, int state, int x, int y) {
  if (button >= 0 && button <= 2 && (state == GLUT_DOWN || state == GLUT_UP)) gMousePressed[button] = state == GLUT_DOWN;
  ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
  if (button == 4) gMouseWheel -= 1;
}

// Seconds for ImGui's DeltaTime, which must be above zero: 100 to 116 ms gives 0.016, and the
// first frame counts as a sixtieth of a second.
float GlutBindingFrameTime(int previousMs, int nowMs, bool hasPrevious) {
  if (!hasPrevious) return 1.0f / 60.0f;
  // Two frames within one millisecond of the clock still took some time.
  if (nowMs <= previousMs) return 0.0005f;
  return static_cast<float>(nowMs - previousMs) / 1000.0f;
}

void GlutBindingNewFrame() {
  // Made on the first frame, when a GL context exists, and before ImGui::NewFrame, which needs a
  // built atlas. Fonts therefore have to be added earlier.
  if (!gFontTexture) CreateFontTexture();
  ImGuiIO& io = ImGui::GetIO();
  const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // A window without width or height gets scale 0, which makes GlutBindingRender return before
  // drawing.
  io.DisplayFramebufferScale = ImVec2(width > 0 ? 1.0f : 0.0f, height > 0 ? 1.0f : 0.0f);
  const int now = glutGet(GLUT_ELAPSED_TIME);
  io.DeltaTime = GlutBindingFrameTime(gPreviousTime, now, gHasPreviousTime);
  for (int i = 0; i < 3; ++i) io.MouseDown[i] = gMousePressed[i];
  io.MouseWheel = gMouseWheel;
  gPreviousTime = now;
  gHasPreviousTime = true;
  gMouseWheel = 0;
  ImGui::NewFrame();
}

void GlutBindingRender(ImDrawData* drawData) {
  if (!drawData) return;
  const ImGuiIO& io = ImGui::GetIO();
  const int fbWidth = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
  const int fbHeight = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
  if (fbWidth == 0 || fbHeight == 0) return;
  drawData->ScaleClipRects(io.DisplayFramebufferScale);

  GLint lastTexture = 0, lastViewport[4], lastScissor[4];
  // The attribute mask below does not cover the texture binding, viewport and scissor box, so
  // these are saved and restored by hand.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
  glGetIntegerv(GL_VIEWPORT, lastViewport);
  glGetIntegerv(GL_SCISSOR_BOX, lastScissor);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnable(GL_TEXTURE_2D);

  glViewport(0, 0, fbWidth, fbHeight);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Puts the origin at the top left with y downwards, as in ImGui's coordinates.
  glOrtho(0.0, io.DisplaySize.x, io.DisplaySize.y, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  // The array pointers and GL_UNSIGNED_SHORT below rely on this layout: 8 bytes of position, 8 of
  // uv, 4 of colour. A build with 32-bit indices would need another index type in glDrawElements.
  static_assert(sizeof(ImDrawVert) == 20, "position, uv and colour");
  static_assert(sizeof(ImDrawIdx) == 2, "16-bit indices");
  for (int n = 0; n < drawData->CmdListsCount; ++n) {
    const ImDrawList* list = drawData->CmdLists[n];
    const char* vertices = reinterpret_cast<const char*>(list->VtxBuffer.Data);
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + IM_OFFSETOF(ImDrawVert, pos));
    glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + IM_OFFSETOF(ImDrawVert, uv));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), vertices + IM_OFFSETOF(ImDrawVert, col));
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list->CmdBuffer[c];
      if (cmd.UserCallback) {
        cmd.UserCallback(list, &cmd);
      } else {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.TextureId)));
        // The scissor box counts from the bottom: in a window 700 high, a clip from y 100 to 150
        // starts at 700 - 150 = 550 and is 50 high.
        glScissor(static_cast<int>(cmd.ClipRect.x), static_cast<int>(fbHeight - cmd.ClipRect.w),
                  static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT, indices);
      }
      // The commands share one index buffer: after commands of 6 and 12 indices the next starts at
      // 18.
      indices += cmd.ElemCount;
    }
  }

  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
  // Both matrices are popped before glPopAttrib, which brings back the caller's matrix mode.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
  glViewport(lastViewport[0], lastViewport[1], lastViewport[2], lastViewport[3]);
  glScissor(lastScissor[0], lastScissor[1], lastScissor[2], lastScissor[3]);
}

// Needs the GL context for deleting the texture. Clearing the state lets a later GlutBindingInit
// on a new context start fresh, and a second call finds neither texture nor context and returns.
void GlutBindingShutdown() {
  if (gFontTexture) {
    glDeleteTextures(1, &gFontTexture);
    gFontTexture = 0;
  }
  gHasPreviousTime = false;
  for (bool& b : gMousePressed) b = false;
  gMouseWheel = 0;
  if (!ImGui::GetCurrentContext()) return;
  ImGui::GetIO().Fonts->SetTexID(0);
  ImGui::DestroyContext();
}
