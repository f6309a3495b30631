// The three 2D textures of the scene (reflection sphere map, ellipsoid line grid, bond
// stripes) and the 1D contour-line texture.
#pragma once

#include <string>

#include "state/scene_state.h"

namespace kelvor {

// readPpm followed, on success, by reserving the texture names sphereMapTexture and
// stripeTexture in `scene`. Returns 0 on success, 1 on failure (nothing reserved).
int readPpmTexture(SceneState& scene, const std::string& path, TextureImage& image);

// Reserves sphereMapTexture and stripeTexture (used when no reflection image is read).
void reserveTextureNames(SceneState& scene);

// Loads `image` into sphereMapTexture, the 512 x 512 line pattern into lineGridTexture
// and the 16 x 16 stripes into stripeTexture. Any of the three names still 0 is reserved
// first, so the uploads always end in three distinct texture objects. Needs a GL context.
void uploadTextures(SceneState& scene, const TextureImage& image);

// Reloads the contour texture (default 1D texture object) from contourPeriod and
// contourLineWidth; does nothing when the period is below 1.
void buildContourTexture(SceneState& scene);

}  // namespace kelvor
