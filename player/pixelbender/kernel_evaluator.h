// Runs a Pixel Bender kernel over every pixel of an output: its parameters set by name, its
// inputs as images of float channels. Pure computation, bounded by a budget of steps.
#pragma once

#include "swf/pixelbender/pixelbender.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumigrab::player::pixelbender {

class KernelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Channels 0..1 (or any float a kernel computes), `channels` to a pixel, row by row.
struct FloatImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<float> values;
};

inline constexpr std::uint64_t kMaxKernelSteps = 2'000'000'000;
inline constexpr int kMaxOutputSide = 8192;
inline constexpr std::int64_t kMaxOutputPixels = 4'194'304;

class KernelEvaluator {
public:
    // Parameters start at their defaultValue metadata, else zero.
    explicit KernelEvaluator(const swf::pixelbender::Kernel& kernel);

    // Sets a parameter's values (as many as its type holds; a matrix column by column).
    // Throws KernelError for a name the kernel does not have or the wrong number of values.
    void setParameter(std::string_view name, std::span<const double> values);
    std::vector<double> parameter(std::string_view name) const;
    // The image input `index` (its position among the kernel's inputs) samples from.
    void setInput(std::size_t index, const FloatImage* image);

    // Every pixel of a width x height output, with the kernel's output parameter's channels.
    FloatImage run(int width, int height);

private:
    struct Registers;
    void runPixel(Registers& r, float x, float y);

    const swf::pixelbender::Kernel& kernel_;
    std::vector<std::vector<double>> values_;  // per parameter
    std::vector<const FloatImage*> inputs_;
    std::uint64_t steps_ = 0;
};

}  // namespace lumigrab::player::pixelbender
