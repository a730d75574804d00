#include "main_view.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "capture_manager.h"
#include "gimbal_controller.h"

// Xlib's macros (None, Status, ...) come last.
#include <X11/Xlib.h>

namespace Fieldtuner {

namespace {

MainView* gView = nullptr;  // the window's view, for the idle callback

int NumberAfterDot(const std::string& text, int dots) {
  size_t pos = 0;
  for (int i = 0; i < dots; ++i) {
    pos = text.find('.', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  return std::atoi(text.c_str() + pos);
}

void IdleCallback() {
  if (gView) gView->OnIdle();
}

}  // namespace

std::string FolderSafeSerial(const std::string& serial) {
  std::string safe;
  for (char c : serial) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    safe += keep ? c : '_';
  }
  return safe.empty() ? "_" : safe;
}

MainView::MainView() = default;

MainView::~MainView() {
  if (mLog.is_open()) mLog.close();
  if (mCaptureManager) {
    if (mState == 1) mCaptureManager->RestoreDepthTableControl();
    mCaptureManager.reset();
  }
  if (gView == this) gView = nullptr;
}

MainView* MainView::Current() {
  auto* v = static_cast<MainView*>(glutGetWindowData());
  return v ? v : gView;
}

void MainView::ApplySettings() {
  const CalibratorSettings& s = mSettings;
  mAutoSetpoint = s.autoSetpoint ? 1 : 0;
  mSetpoint.value = (s.setpoint < 0 || s.setpoint > 4095) ? 1000 : s.setpoint;
  mLaser = s.laser;
  mTimeout = s.timeout;
  mUseNativeResolution = s.nativeResolution;
  mSerialNumber = s.serialNumber;
  mAutoExposure = !s.manualExposure;
  if (s.depthExposure >= mDepthExposure.minimum) mDepthExposure.value = s.depthExposure;
  if (s.colorExposure >= mColorExposure.minimum) mColorExposure.value = s.colorExposure;
  mMode = s.mode;
  switch (mMode) {
    case 0: mTargeted = mScaleOnly = mRgbOnly = false; break;
    case 1: mTargeted = true, mScaleOnly = mRgbOnly = false; break;
    case 2: mHybrid = true, mTargeted = mScaleOnly = mRgbOnly = false; break;
    case 3: mTargeted = mScaleOnly = true, mRgbOnly = false; break;
    case 4: mTargeted = mRgbOnly = true, mScaleOnly = false; break;
    default: break;
  }
  mSkipRgb = s.skipRgb;
  mAligned = s.aligned;
  if (s.maxImages > 0) mNumTargetImages = s.maxImages;
  else mNumTargetImages = mHybrid ? (mAligned ? 6 : 8) : 15;
  mIgnoreBorders = s.ignoreBorders;
  mVerbose = s.verbose ? 1 : 0;
}

std::string MainView::CreateResultFolder(std::string serialNumber) {
  const char* base = std::getenv("LocalAppData");
  std::string path = base && *base ? base : ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  mCreatedFolders.clear();
  if (mLog.is_open()) mLog.close();
  mResultFolder.clear();
  // Each folder of the chain, made when missing (an existing one is used).
  const auto make = [this](const std::string& folder) -> std::string {
    if (::mkdir(folder.c_str(), 0777) == 0) {
      mCreatedFolders.push_back(folder);
      return "";
    }
    struct stat st;
    if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
    const int error = errno == EEXIST ? ENOTDIR : errno;
    return "cannot make the result folder " + folder + ": " + std::strerror(error);
  };
  // The folders above LocalAppData's own, when it names one that is missing.
  std::vector<std::string> chain;
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    chain.push_back(path.substr(0, at));
  chain.push_back(path);
  for (const char* piece : {"/Mernak", "/FT", "/FieldtuneResult"}) chain.push_back(chain.back() + piece);
  chain.push_back(chain.back() + "/" + FolderSafeSerial(serialNumber));
  for (const std::string& folder : chain)
    if (std::string error = make(folder); !error.empty()) return error;
  // The run folder is taken by the mkdir that makes it: two runs started
  // together never share one.
  const std::string stem = chain.back() + "/FT";
  std::string run;
  for (int n = 1;; ++n) {
    run = stem + std::to_string(n);
    if (::mkdir(run.c_str(), 0777) == 0) break;
    if (errno != EEXIST) return "cannot make the result folder " + run + ": " + std::strerror(errno);
  }
  mCreatedFolders.push_back(run);
  mResultFolder = run;
  mSessionStartedInFolder = false;
  mLog.open(mResultFolder + "/log.txt", std::ios::out | std::ios::trunc);
  if (!mLog.is_open()) return "cannot write the log file " + mResultFolder + "/log.txt: " + std::strerror(errno);
  return "";
}

std::string MainView::ResultFilesProblem() {
  if (!mResultFileProblem.empty()) return mResultFileProblem;
  if (mLog.is_open()) mLog.flush();
  struct stat st;
  const std::string log = mResultFolder + "/log.txt";
  if (!mLog.is_open() || !mLog.good() || ::stat(log.c_str(), &st) != 0) return "the log file " + log + " could not be written";
  return "";
}

void MainView::FinishResultFolder(int status) {
  if (status != 0 && !mSessionStartedInFolder) RemoveResultFolder();
}

bool MainView::StopSession() {
  if (!mCaptureManager) return true;
  if (mCaptureManager->RestoreDepthTableControl()) {
    mCameraState.controlLeft.clear();  // a later restore put it back after all
    return true;
  }
  mCameraState.controlLeft = mCaptureManager->DepthTableControlLeft();
  return mCameraState.controlLeft.empty();
}

void MainView::NoteTableUpdate(int code, bool colourSession, unsigned changedTables) {
  mSessionRunning = false;
  if (code == 0) (colourSession ? mCameraState.colourTableWritten : mCameraState.depthTablesWritten) = true;
  mCameraState.mixedTables |= changedTables;
}

std::string MainView::CameraNotice() const {
  std::string cut;
  if (mSessionRunning) cut = mRgbOnly ? "colour" : mScaleOnly ? "scale" : mTargeted ? "targeted" : "targetless";
  return CameraStateNotice(mCameraState, cut);
}

void MainView::RemoveResultFolder() {
  if (mResultFolder.empty()) return;
  if (mLog.is_open()) mLog.close();
  std::remove((mResultFolder + "/log.txt").c_str());
  for (auto it = mCreatedFolders.rbegin(); it != mCreatedFolders.rend(); ++it)
    if (::rmdir(it->c_str()) != 0) break;
  mCreatedFolders.clear();
  mResultFolder.clear();
}

bool MainView::DisplayAvailable() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

void MainView::MainLoop() {
  mLeaveLoop = false;
  if (!mHeadless) {
    glutMainLoop();
    return;
  }
  while (!mLeaveLoop) {
    OnIdle();
    if (!mLeaveLoop) Display();
  }
}

void MainView::LeaveMainLoop() {
  mLeaveLoop = true;
  if (!mHeadless) glutLeaveMainLoop();
}

void MainView::CreateGlutWindow() {
  int argc = 1;
  char name[] = "calibrator";
  char* argv[] = {name, nullptr};
  // Xlib is readied for threads before GLUT's first call: a library's thread
  // (or a test's screen probe) may come to share the display with GLUT's.
  XInitThreads();
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
  const int screenWidth = glutGet(GLUT_SCREEN_WIDTH), screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
  std::cout << "display size: " << screenWidth << "," << screenHeight << " with aspect ratio "
            << static_cast<float>(screenWidth) / static_cast<float>(screenHeight) << std::endl;
  glutInitWindowSize(static_cast<int>(screenWidth * 0.75), static_cast<int>(screenWidth * 0.75 / 1.7777777777777777));
  glutCreateWindow("Mernak Korvane Fieldtuner v2.11.0.0");
  glutSetWindowData(this);
  gView = this;
  glutDisplayFunc(DisplayCallback);
  glutCloseFunc(CloseCallback);
  glutReshapeFunc(ReshapeCallback);
  glutKeyboardFunc(KeyboardCallback);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  mWindowWidth = glutGet(GLUT_WINDOW_WIDTH);
  mWindowHeight = glutGet(GLUT_WINDOW_HEIGHT);
  SetViewport(0, 0, mWindowWidth, mWindowHeight);
  std::cout << "window size: " << mWindowWidth << "," << mWindowHeight << " with aspect ratio "
            << static_cast<float>(mWindowWidth) / static_cast<float>(mWindowHeight) << std::endl;
  glGenTextures(1, &mTexture);
  glBindTexture(GL_TEXTURE_2D, mTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glPointSize(3);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glGenTextures(2, mTextures);
}

void MainView::DisplayCallback() {
  if (auto* v = Current()) v->Display();
}

void MainView::ReshapeCallback(int width, int height) {
  auto* v = Current();
  if (!v) return;
  v->mWindowWidth = width;
  v->mWindowHeight = height;
  v->SetViewport(0, 0, width, height);
  glutPostRedisplay();
}

void MainView::KeyboardCallback(unsigned char key, int x, int y) {
  if (auto* v = Current()) v->OnKeyboard(key, x, y);
}

void MainView::CloseCallback() {}

void MainView::LoadCameraOptionRanges(int index) {
  const CameraInfo& c = mCameras[index];
  mDepthExposure = {c.depthExposure, c.depthExposureMin, c.depthExposureMax};
  mSetpoint = {c.aeSetpoint, c.aeSetpointMin, c.aeSetpointMax, c.aeSetpointDefault};
  if (c.capabilityFlags & kCapabilityColor) {
    mColorExposure = {c.colorExposure, c.colorExposureMin, c.colorExposureMax};
    mColorBrightness = {c.colorBrightness, c.colorBrightnessMin, c.colorBrightnessMax, c.colorBrightnessDefault};
  }
}

bool MainView::IsFirmwareSupported(CameraInfo camera) {
  const int minor = NumberAfterDot(camera.firmwareVersion, 1);
  const int patch = NumberAfterDot(camera.firmwareVersion, 2);
  if (minor < camera.minFirmware[1]) return false;
  return !(minor == camera.minFirmware[1] && patch < camera.minFirmware[2]);
}

int MainView::SelectStreamResolution(int index) {
  mResultCode = 0;
  const CameraInfo camera = mCameras[index];
  if (mRgbOnly && (camera.productId == "0B5C" || camera.productId == "0b5c" || camera.productId == "0B5B" ||
                   camera.productId == "0b5b"))
    mUseNativeResolution = true;
  StreamMode mode = camera.streamModes.front();
  if ((!mTargeted || mRgbOnly) && mUseNativeResolution && camera.streamModes.size() > 1)
    mode = camera.streamModes.back();
  mImageWidth = mode.width;
  mImageHeight = mode.height;
  ShowStatus("Streamming Resolution: " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + " at " +
             std::to_string(mode.frameRate) + "(fps)");
  const bool laserOn = !mTargeted && (camera.capabilityFlags & kCapabilityLaser) && mLaser != 0;
  int libraryMode = mRgbOnly ? 4 : mTargeted ? 1 : 0;
  if (mScaleOnly) libraryMode = 3;
  if (mGimbal && libraryMode != 1) mGimbal->SetTargeted(libraryMode != 0);
  mCaptureManager->SetAutoExposure(mAutoExposure ? 1.0f : 0.0f);
  if (!mAutoExposure) {
    mCaptureManager->SetExposure(static_cast<uint32_t>(mDepthExposure.value), false);
    mCaptureManager->SetExposure(static_cast<uint32_t>(mColorExposure.value), true);
  }
  const int code = mCaptureManager->StartCapture(mImageWidth, mImageHeight, mode.frameRate, libraryMode, laserOn,
                                                 mSetpoint.value, camera.capabilityFlags, mAutoSetpoint != 0,
                                                 mAligned, mNumTargetImages, mIgnoreBorders);
  if (code == 0) mSessionRunning = mSessionStartedInFolder = true;
  return code;
}

void MainView::InstallIdle() { glutIdleFunc(IdleCallback); }

void MainView::OnIdle() { mDisplayImage = mCaptureManager ? mCaptureManager->Update() : nullptr; }

void MainView::SetViewport(int x, int y, int width, int height) {
  mViewport[0] = x;
  mViewport[1] = y;
  mViewport[2] = width;
  mViewport[3] = height;
  glViewport(x, y, width, height);
}

void MainView::AspectFit(double& xScale, double& yScale) const {
  const float image = mImageHeight > 0 ? static_cast<float>(mImageWidth) / mImageHeight : 1.0f;
  const float window = mWindowHeight > 0 ? static_cast<float>(mWindowWidth) / mWindowHeight : 1.0f;
  if (image >= window) {
    xScale = 1;
    yScale = window / image;
  } else {
    xScale = image / window;
    yScale = 1;
  }
}

namespace {

void TexturedQuad(double x0, double y0, double x1, double y1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2d(x0, y0);
  glTexCoord2f(1, 1);
  glVertex2d(x1, y0);
  glTexCoord2f(1, 0);
  glVertex2d(x1, y1);
  glTexCoord2f(0, 0);
  glVertex2d(x0, y1);
  glEnd();
}

void Upload(GLuint texture, GLenum format, int width, int height, const void* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, format == GL_LUMINANCE ? GL_LUMINANCE : GL_RGBA, width, height, 0, format,
               GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

void MainView::DrawLeftImage() {
  if (!mDisplayImage) return;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Upload(mTexture, GL_LUMINANCE, mImageWidth, mImageHeight, mDisplayImage);
  double sx, sy;
  AspectFit(sx, sy);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  TexturedQuad(-sx, -sy, sx, sy);
  glDisable(GL_TEXTURE_2D);
}

void MainView::SetColorImage(const uint8_t* rgba, size_t bytes) {
  mColorImage = rgba;
  if (!rgba) return;
  if (mColorBuffer.size() != bytes) mColorBuffer.assign(bytes, 0);
  std::memcpy(mColorBuffer.data(), rgba, bytes);
  mColorFresh = true;
}

void MainView::DrawColorImage() {
  if (!mDisplayImage || !mColorImage || !mColorFresh) return;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  double sx, sy;
  AspectFit(sx, sy);
  Upload(mTextures[1], GL_RGBA, mImageWidth, mImageHeight, mColorBuffer.data());
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  TexturedQuad(-sx, -sy, sx, sy);
  Upload(mTextures[0], GL_LUMINANCE, mImageWidth, mImageHeight, mDisplayImage);
  TexturedQuad(-sx, -sy, -0.5 * sx, -0.5 * sy);
  glDisable(GL_TEXTURE_2D);
}

void MainView::DrawQuads(std::vector<std::array<double, 4>> rects, std::vector<std::array<int, 4>> colors) {
  double sx, sy;
  AspectFit(sx, sy);
  glEnable(GL_BLEND);
  glBegin(GL_QUADS);
  for (size_t i = 0; i < rects.size() && i < colors.size(); ++i) {
    const auto& r = rects[i];
    const auto& c = colors[i];
    glColor4ub(static_cast<GLubyte>(c[0]), static_cast<GLubyte>(c[1]), static_cast<GLubyte>(c[2]),
               static_cast<GLubyte>(c[3]));
    glVertex2d(r[0] * sx, r[1] * sy);
    glVertex2d(r[2] * sx, r[1] * sy);
    glVertex2d(r[2] * sx, r[3] * sy);
    glVertex2d(r[0] * sx, r[3] * sy);
  }
  glEnd();
  glDisable(GL_BLEND);
}

void MainView::DrawLineLoop(std::vector<std::array<double, 2>> points, std::array<int, 4> c, float width) {
  glEnable(GL_BLEND);
  glLineWidth(width);
  glColor4ub(static_cast<GLubyte>(c[0]), static_cast<GLubyte>(c[1]), static_cast<GLubyte>(c[2]),
             static_cast<GLubyte>(c[3]));
  glBegin(GL_LINE_LOOP);
  for (const auto& p : points) glVertex2d(p[0], p[1]);
  glEnd();
  glDisable(GL_BLEND);
}

void MainView::DrawText(int x, int y, void* font, const std::string& text, float r, float g, float b, float a) {
  glEnable(GL_BLEND);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, mViewport[2], mViewport[3], 0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  int textWidth = 0, widest = 0, lineWidth = 0, lines = 1;
  for (char c : text) {
    if (c == '\n') {
      if (lines == 1) textWidth = lineWidth;
      widest = std::max(widest, lineWidth);
      lineWidth = 0;
      ++lines;
      continue;
    }
    lineWidth += glutBitmapWidth(font, static_cast<unsigned char>(c));
  }
  if (lines == 1) textWidth = lineWidth;
  widest = std::max(widest, lineWidth);
  const int fontHeight = glutBitmapHeight(font);
  const int px = x == -2 ? 10 : x == -1 ? (mViewport[2] - textWidth) / 2 : x == -3 ? mViewport[2] - textWidth - 10 : x;
  const int py = y == -4 ? fontHeight : y == -1 ? mViewport[3] / 2 : y == -5 ? mViewport[3] - fontHeight - 10 : y;
  // A dark backing, so that the text reads on a light picture too; py is
  // the first line's baseline.
  if (widest > 0) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0, 0, 0.6f * a);
    const int top = py - fontHeight * 3 / 4 - 3, bottom = py + (lines - 1) * fontHeight + fontHeight / 4 + 3;
    glRecti(px - 4, top, px + widest + 4, bottom);
  }
  glColor4f(r, g, b, a);
  glRasterPos2i(px, py);
  glutBitmapString(font, reinterpret_cast<const unsigned char*>(text.c_str()));
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glDisable(GL_BLEND);
}

}  // namespace Fieldtuner
