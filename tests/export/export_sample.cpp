// export_sample — writes one small export, with a colour table of distinct entries, for the
// bitmap readers to open: export_sample FOLDER writes FOLDER/Frac0.bmp and FOLDER/Frac0.txt.
// Entry k of the table is blue k, green 255 - k, red k XOR 0x5A.
#include <cstdint>
#include <cstdio>
#include <string>

#include "export/export_job.h"
#include "export/presets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_sample FOLDER\n");
        return 2;
    }
    ColourTable table{};
    for (int k = 0; k < 256; ++k) {
        table.entry[k][0] = static_cast<std::uint8_t>(k);
        table.entry[k][1] = static_cast<std::uint8_t>(255 - k);
        table.entry[k][2] = static_cast<std::uint8_t>(k ^ 0x5A);
    }
    const std::string folder = argv[1];
    ExportJuliaImage((folder + "/Frac0.bmp").c_str(), (folder + "/Frac0.txt").c_str(), 160, 120, 512, 0.0, 0.0,
                     EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT, -0.75, 0.125, &table);
    return 0;
}
