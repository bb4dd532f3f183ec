// uidata: writes the generated data of the interface bar, the message box and the menu.
//
//   uidata [--size WIDTHxHEIGHT] OUTPUT_DIR   every file into the folder, by its file name
//   uidata [--size WIDTHxHEIGHT] --list       the file names, one a line
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/uidata/UiData.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: uidata [--size WIDTHxHEIGHT] OUTPUT_DIR\n"
                         "       uidata [--size WIDTHxHEIGHT] --list\n");
    return 2;
}

// Takes text such as 800x600: the first strtol must stop exactly at the x and the second must use
// up the rest. The options are written only once both numbers pass, so a refused text leaves them
// as they were.
bool ParseSize(const std::string& text, UiDataOptions* options) {
    char* end = nullptr;
    const long width = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != 'x')
        return false;
    const char* rest = end + 1;
    const long height = std::strtol(rest, &end, 10);
    // The ceiling also catches numbers too long for strtol, which come back as the largest long,
    // and it keeps both casts to int below lossless.
    if (end == rest || *end != '\0' || width <= 0 || height <= 0 || width > 100000 || height > 100000)
        return false;
    options->screenWidth = static_cast<int>(width);
    options->screenHeight = static_cast<int>(height);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    UiDataOptions options;
    if (args.size() >= 2 && args[0] == "--size") {
        if (!ParseSize(args[1], &options))
            return Usage();
        // With the pair removed, args[0] is the folder or --list whether or not a size was given.
        // The pair is recognised only at the front.
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1)
        return Usage();
    // Every file is built in memory first, for --list too, so an unsupported size fails before the
    // folder is created.
    const std::vector<UiDataFile> files = BuildUiData(options);
    if (files.empty()) {
        std::fprintf(stderr, "uidata: a screen of %dx%d is not supported\n", options.screenWidth,
                     options.screenHeight);
        return 1;
    }
    if (args[0] == "--list") {
        for (const UiDataFile& file : files)
            std::printf("%s\n", UiDataFileName(file.path).c_str());
        return 0;
    }
    const std::filesystem::path folder(args[0]);
    std::error_code error;
    // The error code overload does not throw, and its result is not read: a folder that could not
    // be made shows up when the first file fails to open.
    std::filesystem::create_directories(folder, error);
    for (const UiDataFile& file : files) {
        const std::filesystem::path path = folder / UiDataFileName(file.path);
        if (file.bytes.empty()) {
            std::fprintf(stderr, "uidata: cannot make %s\n", file.path.c_str());
            return 1;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        // A failed open leaves the stream failed as well, so this one test covers both. Files
        // written by earlier rounds stay in the folder.
        if (!out) {
            std::fprintf(stderr, "uidata: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
