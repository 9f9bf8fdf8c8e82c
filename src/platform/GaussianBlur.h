#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

// The one Gaussian blur of the program's soft shadows (the stitch tray's shadows, the export
// backdrop's shadow): separable, the kernel reaching ⌈3σ⌉ pixels each way.
namespace GaussianBlur {

// What the kernel reads past the edges of the plane.
enum class Edge {
    zero,     // nothing: outside counts as 0 (a mask on a transparent surround)
    extended, // the nearest edge value, repeated
};

// The kernel's weights from its centre outwards, summing to 1 over both sides; radius ⌈3σ⌉.
std::vector<float> halfKernel(double sigma);

// Blurs the `width` × `height` plane at `plane` (rows `stride` elements apart) in place with
// standard deviation `sigma`. A σ below 0.1, not finite, or reaching further than a plane can
// hold leaves the plane as it is. Runs of equal rows and equal columns are blurred once, and a
// value with no change within the kernel's reach is kept as it is, so a large solid shape
// costs about its outline. 8-bit values are rounded after each pass.
void blur(std::uint8_t* plane, std::ptrdiff_t stride, int width, int height, double sigma, Edge edge);
void blur(float* plane, std::ptrdiff_t stride, int width, int height, double sigma, Edge edge);

} // namespace GaussianBlur
} // namespace vantrel
