// The factory of one starter: builds the page with `new`, runs its Create with the given arguments
// and gives the page when Create succeeds. A page whose Create fails, or whose building throws, is
// deleted here, so no starter leaves a half-built puzzle current.
#pragma once

#include <memory>
#include <new>

#include "game/core/PuzzleRegistry.h"
#include "scene/base/Page.h"

template <class Puzzle, class... Args>
PuzzleFactory PuzzleStarter(Args... args) {
    return [=]() -> std::unique_ptr<CPage> {
        std::unique_ptr<Puzzle> page(new (std::nothrow) Puzzle);
        if (!page || !page->Create(args...))
            return nullptr;
        return page;
    };
}
