// Glue between the GLUT window and ImGui: GLUT input, window size and clock
// into ImGui's input record; ImGui's draw lists out through OpenGL 1 client
// arrays. The state is process-wide, as GLUT's is.
#pragma once

struct ImDrawData;

bool GlutBindingInit(bool installKeyUp);
void GlutBindingKeyDown(unsigned char key, int x, int y);
void GlutBindingKeyUp(unsigned char key, int x, int y);
void GlutBindingMotion(int x, int y);
void GlutBindingMouse(int button, int state, int x, int y);
void GlutBindingNewFrame();
void GlutBindingRender(ImDrawData* drawData);
void GlutBindingShutdown();

// Seconds between two frames at `previousMs` and `nowMs` of the GLUT clock;
// always positive (ImGui refuses a frame time of 0).
float GlutBindingFrameTime(int previousMs, int nowMs, bool hasPrevious);
