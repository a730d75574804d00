#include "viewer/shell/gui_alignment.h"

#include "viewer/shell/imgui_helpers.h"

#include <epoxy/gl.h>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace kv2 {

bool is_gui_aligned(GLFWwindow* window) {
    if (!window) return true;
    try {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // A new window without a given size stays hidden for its first frame.
        ImGui::SetNextWindowSize(ImVec2(32, 32));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // The border would clip the window's contents off its first pixel.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.f);
        ImGui::Begin("is_gui_aligned", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(1, 1),
                                                  ImGui::GetColorU32(ImVec4(250 / 255.f, 0, 0, 1)));
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::Render();

        // The window system gives no screen read here: the frame is drawn
        // into the back buffer and the window's top-left pixel read from it.
        int fb_width = 0, fb_height = 0;
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        unsigned char rgba[4] = {0, 0, 0, 0};
        glReadBuffer(GL_BACK);
        glReadPixels(0, fb_height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const bool read_failed = glGetError() != GL_NO_ERROR;
        glfwSwapBuffers(window);
        imgui_new_frame();
        glfwFocusWindow(window);
        return read_failed || is_alignment_pixel(rgba[0]);
    } catch (...) {
        return true;
    }
}

}  // namespace kv2
