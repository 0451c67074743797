// save_path_fuzz.cpp — libFuzzer target for the path rules of the Save dialog: StripToFolder on
// buffers of several sizes and AskSaveFileName with the headless dialog answering arbitrary
// paths, under arbitrary remembered folders, with either kind and any filter index.
//
// Input: byte 0 holds the kind (bit 0: text, else bitmap) and whether the user cancels (bit 1);
// byte 1 is the filter index the dialog leaves; bytes 2 and 3 are the length of the remembered
// folder, little-endian; then the folder's bytes; the rest is the path the dialog returns. Every
// buffer is allocated at its exact size, so the address sanitizer sees a write past its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "display/display_state.h"
#include "platform/headless/headless.h"
#include "surface/save_dialog.h"

using namespace platform;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The text to its first zero inside `size` bytes; false when the buffer holds none.
bool Terminated(const char* buffer, std::size_t size, std::string* text) {
    const void* end = std::memchr(buffer, '\0', size);
    if (end == nullptr) return false;
    text->assign(buffer, static_cast<const char*>(end));
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

// The folder of `text` as the rule gives it: up to its last separator, or itself and a backslash.
std::string FolderOf(const std::string& text) {
    const std::size_t last = text.find_last_of("\\/");
    return last == std::string::npos ? text + "\\" : text.substr(0, last + 1);
}

void FuzzStripToFolder(const std::string& input) {
    const std::size_t sizes[] = {1,
                                 2,
                                 3,
                                 16,
                                 input.size(),
                                 input.size() + 1,
                                 input.size() + 2,
                                 DISPLAY_PATH_BYTES - 1,
                                 DISPLAY_PATH_BYTES,
                                 DISPLAY_PATH_BYTES + 1};
    for (std::size_t size : sizes) {
        if (size == 0) continue;
        std::unique_ptr<char[]> buffer(new char[size]);
        std::memset(buffer.get(), 'x', size);
        std::memcpy(buffer.get(), input.data(), std::min(size, input.size()));
        const std::string before(buffer.get(), size);
        std::string text;
        const bool terminated = Terminated(buffer.get(), size, &text);

        const std::int32_t result = StripToFolder(buffer.get(), size);
        const std::string folder = terminated ? FolderOf(text) : std::string();
        if (!terminated || folder.size() + 1 > size) {
            Check(result == 0);
            Check(std::string(buffer.get(), size) == before);
        } else {
            Check(result == -1);
            std::string after;
            Check(Terminated(buffer.get(), size, &after));
            Check(after == folder);
        }
    }
}

void FuzzAskSaveFileName(std::int32_t kind, bool cancel, DWORD filterIndex, const std::string& folderInput,
                         const std::string& answer) {
    // A fresh desktop builds a whole screen, so it is made only now and then, to bound the call log.
    static unsigned runs = 0;
    if (runs++ % 4096 == 0) HeadlessReset();
    ResetDisplay();
    std::memcpy(rememberedFolder, folderInput.data(), std::min(folderInput.size(), sizeof rememberedFolder - 1));
    const std::string folderBefore(rememberedFolder, sizeof rememberedFolder);
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA&) { return HeadlessSaveAnswer{!cancel, answer, filterIndex}; });

    std::unique_ptr<char[]> path(new char[DISPLAY_PATH_BYTES]);
    std::memset(path.get(), 'x', DISPLAY_PATH_BYTES);
    std::strcpy(path.get(), "Ecran");
    const std::int32_t result = AskSaveFileName(kind, path.get());

    const bool chosen = !cancel && answer.size() + 1 <= DISPLAY_PATH_BYTES;
    const std::string chosenText = answer.substr(0, answer.find('\0'));  // the C text the dialog left
    const std::string folderAfter(rememberedFolder, sizeof rememberedFolder);
    std::string pathAfter;
    Check(Terminated(path.get(), DISPLAY_PATH_BYTES, &pathAfter));
    if (!chosen) {
        Check(result == 0);
        Check(pathAfter == "Ecran");
        Check(folderAfter == folderBefore);
        return;
    }

    // The remembered folder is the chosen name's, terminated and ending in a separator, or, when
    // it would not fit, untouched and the name refused.
    const std::string folder = FolderOf(chosenText);
    if (folder.size() + 1 > DISPLAY_PATH_BYTES) {
        Check(result == 0);
        Check(folderAfter == folderBefore);
        Check(pathAfter == chosenText);
        return;
    }
    std::string remembered;
    Check(Terminated(rememberedFolder, sizeof rememberedFolder, &remembered));
    Check(remembered == folder);
    Check(!remembered.empty() && IsSeparator(remembered.back()));

    const char* extension = kind == SAVE_TEXT ? "txt" : "bmp";
    const std::size_t stop = chosenText.rfind('.');
    const bool rightKind = Lower(stop == std::string::npos ? std::string() : chosenText.substr(stop + 1)) == extension;
    if (result == 0) {
        // Refused: the wrong kind under another filter, or no room for the extension.
        Check(pathAfter == chosenText);
        Check(!rightKind);
        const std::size_t cut = chosenText.find_last_of(".\\/");
        const std::size_t stem = cut != std::string::npos && chosenText[cut] == '.' ? cut : chosenText.size();
        Check(filterIndex != 1 || stem + 5 > DISPLAY_PATH_BYTES);
        return;
    }
    Check(result == -1);
    if (pathAfter == chosenText) {
        Check(rightKind || (chosenText.empty() && filterIndex == 1));
        return;
    }
    // Changed: the chosen text up to where its extension starts, then the kind's extension.
    Check(!rightKind && filterIndex == 1);
    Check(pathAfter.size() >= 4 && pathAfter.substr(pathAfter.size() - 4) == std::string(".") + extension);
    const std::string stem = pathAfter.substr(0, pathAfter.size() - 4);
    Check(chosenText.compare(0, stem.size(), stem) == 0);
    const std::string removed = chosenText.substr(stem.size());
    Check(removed.empty() || (removed[0] == '.' && removed.find_first_of("\\/") == std::string::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::int32_t kind = (data[0] & 1) ? SAVE_TEXT : SAVE_BITMAP;
    const bool cancel = (data[0] & 2) != 0;
    const DWORD filterIndex = data[1];
    const std::size_t folderLength = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4);
    const std::string folder(reinterpret_cast<const char*>(data + 4), folderLength);
    const std::string answer(reinterpret_cast<const char*>(data + 4 + folderLength), size - 4 - folderLength);

    FuzzStripToFolder(answer);
    FuzzStripToFolder(folder);
    FuzzAskSaveFileName(kind, cancel, filterIndex, folder, answer);
    return 0;
}
