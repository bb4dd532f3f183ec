/*
 * Keeps a table from puzzle names to the functions that build their pages, and runs one on
 * request, giving null when none is registered.
 */
#include "game/core/PuzzleRegistry.h"

#include <map>
#include <new>
#include <string>

#include "scene/base/Page.h"

namespace {

// Built on first use, so factories can register during static initialisation.
std::map<std::string, PuzzleFactory>& Factories() {
    static std::map<std::string, PuzzleFactory> factories;
    return factories;
}

} // namespace

bool RegisterPuzzleFactory(const char* name, PuzzleFactory factory) {
    if (!name)
        return false;
    if (factory)
        Factories()[name] = std::move(factory);
    else
        Factories().erase(name);
    return true;
}

PuzzleFactory FindPuzzleFactory(const char* name) {
    if (!name)
        return {};
    auto found = Factories().find(name);
    return found == Factories().end() ? PuzzleFactory() : found->second;
}

std::unique_ptr<CPage> MakePuzzle(const char* name) {
    // A copy, so the factory survives even if it changes its own entry.
    PuzzleFactory factory = FindPuzzleFactory(name);
    if (!factory)
        return nullptr;
    try {
        return factory();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ResetPuzzleRegistry() {
    Factories().clear();
}
