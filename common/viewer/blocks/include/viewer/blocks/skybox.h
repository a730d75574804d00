// The 3D view's background: a textured cube around the camera, its six
// faces decoded from the built-in JPEG images on the first draw. The faces
// are decoded again when the window's GL context was re-created.
#pragma once

#include "viewer/blocks/texture_buffer.h"
#include "viewer/shell/float_types.h"
#include "viewer/shell/resources.h"

#include <cstdint>
#include <memory>

namespace kv2 {

class skybox {
public:
    // Draws the cube around `position`, textured, with depth writes as the
    // caller set them.
    void render(const float3& position);
    bool initialised() const { return initialised_; }
    // GL textures made so far, for the re-creation checks.
    int textures_made() const { return textures_made_; }

    std::shared_ptr<texture_buffer> face_pos_x, face_neg_x, face_neg_y, face_pos_y, face_pos_z, face_neg_z;

private:
    void load(std::shared_ptr<texture_buffer>& face, const resource& image);
    bool initialised_ = false;
    uint64_t generation_ = 0;
    int textures_made_ = 0;
};

}  // namespace kv2
