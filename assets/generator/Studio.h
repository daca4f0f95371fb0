#pragma once

#include "ArtMaths.h"
#include "editor/PanelPalette.h"

// The one studio every image is shot in: a large soft key light at the upper left, a dim room
// around it and a faint fill from the right, fixed for every drawing and every knob frame, so
// highlights stay where the light is while knurl and needle turn.
namespace vlk::art
{
// A palette colour in linear light: the drawings take their greys and copper from the panel.
inline Rgb linear (juce::Colour c)
{
    return fromArgb (c.getARGB());
}

// Unit vector towards the key light (x right, y down, z towards the viewer).
Vec3 keyLight();

struct Surface
{
    Vec3 normal { 0.0f, 0.0f, 1.0f };
    Rgb albedo;                        // diffuse colour
    Rgb specular { 1.0f, 1.0f, 1.0f }; // tint of every reflection (metals colour them)
    float gloss = 30.0f;               // Blinn exponent of the key light's highlight
    float sheen = 0.0f;                // strength of that highlight
    float mirror = 0.0f;               // strength of the room's reflection
    Vec3 grain {};                     // unit tangent of a brushed or spun finish, zero when none
    float grainGloss = 0.0f;           // exponent of the brushed highlight across the grain
    float grainSheen = 0.0f;
    float occlusion = 1.0f; // ambient and reflection lost in grooves and seams
    Rgb emission;           // light of its own (lamps, lit glass)
};

// Alpha of the soft shadow a round part of radius 1 throws down and to the right, away from the
// key light, at the offset (u, v) from its centre; `peak` under its middle.
float discShadow (float u, float v, float peak);

// Radiance of the room seen along the reflected ray r.
float roomRadiance (Vec3 r);

Rgb shade (const Surface& s);
} // namespace vlk::art
