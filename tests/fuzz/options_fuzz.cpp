// options_fuzz.cpp — libFuzzer target for julia-render's options: ParseOptions on any argument
// list, and what it accepts must be something the program can finish.
//
// Input: the arguments after the program's name, each ended by a zero byte (a last one without
// it counts too). Each run must end in moments (./test gives every input 3 seconds): the options
// read, the colour table they ask for built, the frame pattern of a morph expanded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/colour_table.h"
#include "tools/render_options.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"julia-render"};
    std::string argument;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += static_cast<char>(data[k]);
        }
    }
    if (!argument.empty()) arguments.push_back(argument);
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);

    Options options;
    bool help = false, version = false;
    const int status = ParseOptions(static_cast<int>(arguments.size()), argv.data(), &options, &help, &version);
    Check(status == 0 || status == 2);
    if (status != 0 || help || version) return 0;

    Check(options.width >= 1 && options.width <= 16384 && options.height >= 1 && options.height <= 16384);
    Check(options.limit >= 1 && options.limit <= 65535);
    Check(options.bytesPerPixel >= 1 && options.bytesPerPixel <= 4);
    Check(options.exportBitmap.empty() || options.width % 4 == 0);
    if (!options.greyTable) {
        Check(options.amplitude >= 0 && options.amplitude <= 255);
        ColourTable table;
        BuildColourTable(&table, options.amplitude, options.stepBits, options.bounceBits);
    }
    if (!options.path.empty()) {
        Check(options.count >= 2);
        FrameName(options.pattern, options.count - 1);
    }
    return 0;
}
