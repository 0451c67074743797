// utf8_from_ansi_test.cpp — the program's Windows-1252 texts as the SDL window system hands them
// to SDL and GTK: every kind of byte, as UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/window_sdl.h"

namespace {

std::string Converted(const char* text) {
    char* utf8 = platform::sdl::Utf8FromAnsi(text);
    std::string result = utf8 ? utf8 : "(null)";
    SDL_free(utf8);
    return result;
}

TEST(Utf8FromAnsi, EveryKindOfByte) {
    struct Case {
        const char* ansi;
        const char* utf8;
    } cases[] = {
        {"", ""},
        {"Enregistrer", "Enregistrer"},                                  // ASCII stays as it is
        {"Op\xE9ration r\xE9ussie", "Op\xC3\xA9ration r\xC3\xA9ussie"},  // Latin-1 half: é, two bytes
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},                                // its first and last codes
        {"\x80 \x9C \x9F", "\xE2\x82\xAC \xC5\x93 \xC5\xB8"},            // the Windows range: €, œ, Ÿ
        {"\x81\x9D", "\xC2\x81\xC2\x9D"},                                // codes Windows-1252 leaves free
    };
    for (const Case& c : cases) EXPECT_EQ(Converted(c.ansi), c.utf8) << c.ansi;
    EXPECT_EQ(platform::sdl::Utf8FromAnsi(nullptr), nullptr);
}

}  // namespace
