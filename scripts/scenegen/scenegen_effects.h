/*
 * Camera effects of the scene composer: background texture, uneven light, blur, noise, colour
 * and the JPEG round trip. Used by scenegen.cpp only.
 */
#ifndef SCRIPTS_SCENEGEN_SCENEGEN_EFFECTS_H
#define SCRIPTS_SCENEGEN_SCENEGEN_EFFECTS_H

#include <cstdint>
#include <random>
#include <vector>

#include "scripts/scenegen/scenegen.h"

namespace scenegen {

// A cardboard-like background: smooth blotches around a mid grey.
void MakeBackground(int _s32Width, int _s32Height, std::mt19937 &_rng, std::vector<float> &_img);

// Turns the drawn image (_mask: 1 on labels) into the scene's grey (and colour) pixels.
void ApplyCamera(const SceneOptions &_o, std::mt19937 &_rng, std::vector<float> &_img,
                 const std::vector<uint8_t> &_mask, Scene &_stScene);

} // namespace scenegen

#endif
