// The machine: a first cut, until the loop comes.
#include "lua32/Machine.h"

namespace lua32 {

void DecodedCodeDeleter::operator()(DecodedCode* code) const {
    delete code;
}

int DecodedCode::LineBefore(std::size_t pc) const {
    int line = 0;
    for (const LineEntry& e : lines) {
        if (e.pc >= pc)
            break;
        line = e.line;
    }
    return line;
}

void Execute(State& state, Value*, int) {
    Raise(state, "bad code in precompiled function");
}

std::vector<Place> RunningPlaces(const State& state) {
    std::vector<Place> places;
    for (auto f = state.frames.rbegin(); f != state.frames.rend(); ++f) {
        const Proto* p = f->closure->proto;
        int line = f->line;
        places.push_back({p->source, line});
    }
    return places;
}

} // namespace lua32
