// The collector. A collection:
//  1. marks from the roots, with a work list instead of recursion;
//  2. takes every dead table (oldest first) and dead userdata as pending when some tag can hand
//     them to a "gc" method, and keeps them and what they reach in memory as zombies: the language
//     counts them freed now, but a method may still read them;
//  3. frees the rest and counts what it freed;
//  4. with the threshold four times what it was, hands each pending table, then each pending userdata,
//     to the "gc" method its tag has at its turn, then calls nil's "gc" method with nil;
//  5. takes the freed blocks off the count and sets the threshold to twice what is left.
// What a collection returns is the count before it less the count after: what its methods made
// counts against what it freed (it may be below zero).
// A method's error leaves the count and the four-times threshold as they stand. A zombie that a
// method kept stays whole until nothing reaches it; it is never handed to a method again.
//
// Collections inside "gc" methods: what the roots do not reach is dead, also what only the objects
// still to hand reach. Those objects and what they reach must stay in memory, and walking them at
// every nested collection would cost the whole chain of outer collections each time. So a
// collection made while others have objects to hand frees no memory: its garbage becomes zombies
// (counted freed all the same) until the zombies have doubled since the last collection that freed
// them; that one walks the objects still to hand and frees the zombies that neither they nor the
// roots reach.
#include "lua32/Collector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lua32/Machine.h"
#include "lua32/State.h"

namespace lua32 {

namespace {

constexpr std::size_t kThresholdFactor = 2; // the next collection when the blocks left double
constexpr std::size_t kMethodsFactor = 4;   // while "gc" methods run: four times the threshold
constexpr std::size_t kWorkKept = 4096;     // the mark's work lists keep no more room than this
constexpr std::size_t kZombiesFew = 4096;   // zombies kept without a walk of the objects to hand
// The first collection a state makes by itself sets the next one at twice the blocks left and this
// many more (an explicit one, and the later ones, at twice what is left).
constexpr std::size_t kFirstRoom = 8;

// The event names the machine keeps, and the error method's name, may be freed by the collection
// that begins.
void ForgetEventNames(State& state) {
    for (String*& name : state.eventNames)
        name = nullptr;
    state.errorMethodName = nullptr;
}

bool IsCollectedType(Type t) {
    return t >= Type::kString;
}

// Tables, closures and prototypes hold other objects; strings and userdata none.
bool HasContents(const GcObject* o) {
    return o->kind == Kind::kTable || o->kind == Kind::kClosure || o->kind == Kind::kProto;
}

// Marks an object; a zombie (not on its kind's list) is noted so that its mark can be cleared.
inline void SetMarked(Collector& gc, GcObject* o) {
    o->marked |= kMarked;
    if (o->marked & kZombie) [[unlikely]]
        gc.zombiesReached.push_back(o);
}

void MarkObject(Collector& gc, GcObject* o) {
    if (o->marked & kMarked)
        return;
    SetMarked(gc, o);
    if (HasContents(o))
        gc.work.push_back({o, 0});
}

inline void MarkValue(Collector& gc, const Value& v) {
    if (IsCollectedType(v.type) && v.gc)
        MarkObject(gc, v.gc);
}

// How far ahead of its visit an object is fetched: the mark's time goes to waiting for objects met
// in no order, and a fetch started this many nodes (or places on the work list) before the object
// is read overlaps those waits.
constexpr std::uint32_t kFetchAhead = 8;

// Starts fetching the objects of a node that the mark will read.
inline void FetchNode(const Node& n) {
    if (IsCollectedType(n.key.type))
        __builtin_prefetch(n.key.gc);
    if (IsCollectedType(n.value.type))
        __builtin_prefetch(n.value.gc);
}

// Starts fetching the first nodes of a node's table, once its head has come (fetched earlier).
inline void FetchNodesOf(const Node& n) {
    if (n.value.type != Type::kTable)
        return;
    const char* nodes = reinterpret_cast<const char*>(n.value.t->nodes);
    __builtin_prefetch(nodes);
    __builtin_prefetch(nodes + 64);
    __builtin_prefetch(nodes + 128);
}

// A table is visited a stretch at a time: strings and userdata are marked at once, the first object
// with contents of its own is visited next, and the table waits at the second one, if any. So a
// chain of tables, or a list of them, takes one place on the work list, a tree its depth. A key
// whose value was set to nil is kept as long as its node: the language keeps it.
void VisitTable(Collector& gc) {
    MarkItem& item = gc.work.back();
    const Table* t = static_cast<const Table*>(item.object);
    const Node* nodes = t->nodes;
    const std::uint32_t size = t->size;
    const std::uint32_t slots = 2 * size;
    GcObject* next = nullptr;
    std::uint32_t s = item.slot;
    for (; s < slots; ++s) {
        const std::uint32_t i = s / 2;
        const Node& n = nodes[i];
        if (!(s & 1) && i + kFetchAhead < size) {
            FetchNode(nodes[i + kFetchAhead]);
            FetchNodesOf(nodes[i + kFetchAhead / 2]);
        }
        if (n.key.IsNil()) {
            s |= 1; // the node's value slot: the loop goes on at the next node
            continue;
        }
        const Value& v = (s & 1) ? n.value : n.key;
        if (!IsCollectedType(v.type) || !v.gc || (v.gc->marked & kMarked))
            continue;
        if (!HasContents(v.gc)) {
            SetMarked(gc, v.gc);
            continue;
        }
        if (next)
            break;
        SetMarked(gc, v.gc);
        next = v.gc;
    }
    if (s >= slots)
        gc.work.pop_back();
    else
        item.slot = s;
    if (next)
        gc.work.push_back({next, 0});
}

void VisitFunction(Collector& gc, GcObject* o) {
    if (o->kind == Kind::kClosure) {
        Closure* c = static_cast<Closure*>(o);
        if (c->proto)
            MarkObject(gc, c->proto);
        for (std::uint32_t i = 0; i < c->upvalueCount; ++i)
            MarkValue(gc, c->upvalues[i]);
        return;
    }
    Proto* p = static_cast<Proto*>(o);
    for (const Value& k : p->constants)
        MarkValue(gc, k);
    if (p->source)
        MarkObject(gc, p->source);
    if (p->function)
        MarkObject(gc, p->function);
}

// Starts fetching what the visits of the objects waiting on the work list will read: the object
// some places down the list, and what an object fetched so earlier leads to (a closure's
// prototype, a prototype's constants).
inline void FetchAhead(const std::vector<MarkItem>& work) {
    const std::size_t n = work.size();
    if (n > kFetchAhead)
        __builtin_prefetch(work[n - 1 - kFetchAhead].object);
    if (n > kFetchAhead / 2) {
        const GcObject* o = work[n - 1 - kFetchAhead / 2].object;
        if (o->kind == Kind::kClosure) {
            if (const Proto* p = static_cast<const Closure*>(o)->proto)
                __builtin_prefetch(p);
        } else if (o->kind == Kind::kProto) {
            __builtin_prefetch(static_cast<const Proto*>(o)->constants.data());
        }
    }
}

void Propagate(Collector& gc) {
    while (!gc.work.empty()) {
        FetchAhead(gc.work);
        GcObject* o = gc.work.back().object;
        if (o->kind == Kind::kTable) {
            VisitTable(gc);
        } else {
            gc.work.pop_back();
            VisitFunction(gc, o);
        }
    }
}

// Every name whose global is not nil is on the globals list (a global is only ever set through
// SetGlobal, which enters its name): the list, not the whole string table, is walked (the string
// table also holds every string made since the last collection; fetching them all costs more than
// the list's waits). Returns whether every name on the list was marked and none is a zombie (no
// name leaves it then).
bool MarkGlobals(State& state) {
    Collector& gc = state.gc;
    const StringTable& strings = *state.strings;
    std::size_t marked = 0;
    const String* end = StringTable::GlobalsEnd();
    for (String* s = strings.FirstGlobalName(); s && s != end; s = s->nextGlobal) {
        if (s->global.IsNil())
            continue;
        // a zombie name (a dead function's constant, set by a "gc" method) leaves all the same
        marked += !(s->marked & kZombie);
        MarkObject(gc, s);
        MarkValue(gc, s->global);
    }
    return marked == strings.GlobalsCount();
}

// Marks from the roots; returns whether every name on the globals list was marked.
bool MarkRoots(State& state) {
    Collector& gc = state.gc;
    for (Value* v = state.stack; v < state.top; ++v)
        MarkValue(gc, *v);
    for (const CallFrame& f : state.frames)
        if (f.closure)
            MarkObject(gc, f.closure);
    const bool globalsMarked = MarkGlobals(state);
    for (const Value& m : state.tags.methods)
        MarkValue(gc, m);
    for (const Value& r : state.refs)
        MarkValue(gc, r);
    for (const Value& h : state.held)
        MarkValue(gc, h);
    Propagate(gc);
    return globalsMarked;
}

// Does any tag whose values are tables (`tables`) or userdata have a "gc" method now?
bool AnyGcMethod(const State& state, bool tables) {
    if (!(state.tags.eventsWithMethods & (1u << kEventGc)))
        return false;
    if (tables && !TagMethod(state, kTagTable, kEventGc).IsNil())
        return true;
    for (int tag = kFirstUserTag; tag >= state.tags.lastTag; --tag)
        if (!TagMethod(state, tag, kEventGc).IsNil())
            return true;
    return false;
}

void AddPending(Collector& gc, GcObject* o) {
    gc.pending.push_back(o);
    ++gc.unhanded;
}

// A pending object and everything it reaches that the roots do not become zombies: counted as freed
// now (those that were not zombies yet), kept in memory until a later collection finds nothing
// reaching them. Their marks are cleared by the sweep of the zombies.
std::size_t Zombify(Collector& gc, GcObject* root) {
    std::size_t freed = 0;
    auto visit = [&](GcObject* o) {
        if (o->marked & (kMarked | kFixed))
            return;
        if (!(o->marked & kZombie))
            freed += BlocksOf(o);
        o->marked |= kMarked | kZombie;
        if (HasContents(o))
            gc.work.push_back({o, 0});
    };
    visit(root);
    while (!gc.work.empty()) {
        GcObject* o = gc.work.back().object;
        gc.work.pop_back();
        switch (o->kind) {
        case Kind::kTable: {
            Table* t = static_cast<Table*>(o);
            for (std::uint32_t i = 0; i < t->size; ++i) {
                const Node& n = t->nodes[i];
                if (n.key.IsNil())
                    continue;
                if (IsCollectedType(n.key.type))
                    visit(n.key.gc);
                if (IsCollectedType(n.value.type))
                    visit(n.value.gc);
            }
            break;
        }
        case Kind::kClosure: {
            Closure* c = static_cast<Closure*>(o);
            if (c->proto)
                visit(c->proto);
            for (std::uint32_t i = 0; i < c->upvalueCount; ++i)
                if (IsCollectedType(c->upvalues[i].type))
                    visit(c->upvalues[i].gc);
            break;
        }
        case Kind::kProto: {
            Proto* p = static_cast<Proto*>(o);
            for (const Value& k : p->constants)
                if (IsCollectedType(k.type))
                    visit(k.gc);
            if (p->source)
                visit(p->source);
            if (p->function)
                visit(p->function);
            break;
        }
        case Kind::kString:
        case Kind::kUserdata:
            break;
        }
    }
    return freed;
}

void FreeObject(State& state, GcObject* o) {
    switch (o->kind) {
    case Kind::kTable:
        FreeTable(state, static_cast<Table*>(o));
        break;
    case Kind::kClosure:
        FreeClosure(state, static_cast<Closure*>(o));
        break;
    case Kind::kProto:
        if (DecodedCode* code = static_cast<Proto*>(o)->code)
            UncountDecoded(state, *code);
        FreeProto(state, static_cast<Proto*>(o));
        break;
    case Kind::kString:
        FreeString(state, static_cast<String*>(o));
        break;
    case Kind::kUserdata:
        FreeUserdata(state, static_cast<Userdata*>(o));
        break;
    }
}

// An object off its list joins the zombies.
inline void AddZombie(Collector& gc, GcObject* o) {
    o->next = gc.zombies;
    gc.zombies = o;
    ++gc.zombieCount;
}

// Garbage: counted freed, and freed, or (`keep`) made a zombie.
std::size_t Discard(State& state, GcObject* o, bool keep) {
    const std::size_t blocks = BlocksOf(o);
    if (keep) {
        o->marked |= kZombie;
        AddZombie(state.gc, o);
    } else {
        FreeObject(state, o);
    }
    return blocks;
}

// A list being swept: the link to its next object, and the last object kept.
struct ListSweep {
    GcObject** link;
    GcObject* last = nullptr;
};

// Takes the next object of a list: moves a zombie to the zombies', discards an unmarked object,
// clears the mark of the others; returns the blocks freed.
inline std::size_t SweepStep(State& state, ListSweep& list, GcObject* o, bool keep) {
    if (o->marked & kZombie) {
        *list.link = o->next;
        o->marked &= static_cast<std::uint8_t>(~kMarked);
        AddZombie(state.gc, o);
        return 0;
    }
    if (o->marked & (kMarked | kFixed)) {
        o->marked &= static_cast<std::uint8_t>(~kMarked);
        list.last = o;
        list.link = &o->next;
        return 0;
    }
    *list.link = o->next;
    return Discard(state, o, keep);
}

// Sweeps the lists of tables, closures and prototypes a step of each in turn: each step waits for
// its object, and the waits of the three lists overlap. Returns the blocks freed.
std::size_t SweepLists(State& state, bool keep) {
    Collector& gc = state.gc;
    ListSweep tables{&gc.tables};
    ListSweep closures{&gc.closures};
    ListSweep protos{&gc.protos};
    std::size_t freed = 0;
    for (;;) {
        GcObject* t = *tables.link;
        GcObject* c = *closures.link;
        GcObject* p = *protos.link;
        if (!t && !c && !p)
            break;
        if (t)
            freed += SweepStep(state, tables, t, keep);
        if (c)
            freed += SweepStep(state, closures, c, keep);
        if (p)
            freed += SweepStep(state, protos, p, keep);
    }
    gc.tablesTail = tables.last;
    return freed;
}

struct StringSweep {
    State* state;
    std::size_t freed;
    bool keep; // garbage becomes zombies
};

void SweepString(void* context, GcObject* o) {
    StringSweep& sweep = *static_cast<StringSweep*>(context);
    if (o->marked & kMarked) { // a zombie: out of the string table, still in memory
        o->marked &= static_cast<std::uint8_t>(~kMarked);
        AddZombie(sweep.state->gc, o);
        return;
    }
    sweep.freed += Discard(*sweep.state, o, sweep.keep);
}

// Frees the zombies nothing marked, clears the marks of the others.
void SweepZombies(State& state) {
    Collector& gc = state.gc;
    GcObject** link = &gc.zombies;
    while (GcObject* o = *link) {
        if (o->marked & kMarked) {
            o->marked &= static_cast<std::uint8_t>(~kMarked);
            link = &o->next;
        } else {
            *link = o->next;
            --gc.zombieCount;
            FreeObject(state, o);
        }
    }
}

template <typename T>
void Trim(std::vector<T>& v) {
    if (v.capacity() > kWorkKept)
        std::vector<T>().swap(v);
}

// The dead userdata, in the string table's order of them.
void TakeDeadUserdata(State& state) {
    const StringTable::Buckets& b = state.strings->UserdataBuckets();
    for (std::size_t i = 0; i < b.size; ++i)
        for (GcObject* o = b.heads[i]; o; o = o->next)
            if (!(o->marked & (kMarked | kZombie | kFixed)))
                AddPending(state.gc, o);
}

// Pushes the method `object`'s tag has now and the object, to be called; false when it has none.
[[gnu::noinline]] bool PushGcMethod(State& state, GcObject* object) {
    const bool table = object->kind == Kind::kTable;
    const int tag = table ? static_cast<Table*>(object)->tag : static_cast<Userdata*>(object)->tag;
    const Value& method = TagMethod(state, tag, kEventGc);
    if (method.IsNil())
        return false;
    CheckStack(state, 2);
    Push(state, method);
    Push(state,
         table ? Value::Tab(static_cast<Table*>(object)) : Value::User(static_cast<Userdata*>(object)));
    return true;
}

void CallGcMethod(State& state, const Value& method, const Value& object) {
    CheckStack(state, 2);
    Value* func = state.top;
    Push(state, method);
    Push(state, object);
    Call(state, func, 0);
}

// Each pending object to the method its tag has at its turn (on the stack while the method runs, the
// object needs its entry no more). The list grows and shrinks with the collections the methods
// make: it is walked by index. A small frame: it stays on the C stack while the methods run.
void HandPending(State& state, std::size_t first) {
    Collector& gc = state.gc;
    for (std::size_t i = first; i < gc.pending.size(); ++i) {
        GcObject* o = gc.pending[i];
        gc.pending[i] = nullptr;
        --gc.unhanded;
        if (PushGcMethod(state, o))
            Call(state, state.top - 2, 0);
    }
}

void CallNilMethod(State& state) {
    const Value& method = TagMethod(state, kTagNil, kEventGc);
    if (!method.IsNil())
        CallGcMethod(state, method, Value::Nil());
}

// A collection's place among the nested ones: on the way out, an error or not, its pending objects
// leave the list and the depth drops. The count and the threshold stay as an error leaves them.
struct CollectionScope {
    Collector& gc;
    std::size_t first;
    explicit CollectionScope(Collector& c) : gc(c), first(c.pending.size()) { ++gc.depth; }
    ~CollectionScope() {
        for (std::size_t i = first; i < gc.pending.size(); ++i)
            if (gc.pending[i])
                --gc.unhanded;
        gc.pending.resize(first);
        if (--gc.depth == 0)
            Trim(gc.pending);
    }
    CollectionScope(const CollectionScope&) = delete;
    CollectionScope& operator=(const CollectionScope&) = delete;
};

void ClearMark(void*, GcObject* o) {
    o->marked &= static_cast<std::uint8_t>(~(kMarked | kZombie));
}

// A mark the C library refused room to finish: every mark it made and every zombie it chose is
// cleared, its pending objects left to the scope, so that the next collection starts from nothing
// and finds the same garbage (and hands it to its methods then).
[[gnu::noinline]] void UndoMark(State& state) {
    Collector& gc = state.gc;
    gc.work.clear();
    Trim(gc.work);
    gc.zombiesReached.clear();
    Trim(gc.zombiesReached);
    for (GcObject* list : {gc.tables, gc.closures, gc.protos})
        for (GcObject* o = list; o; o = o->next)
            ClearMark(nullptr, o);
    ForEachString(state, ClearMark, nullptr);
    // the zombies stay zombies
    for (GcObject* o = gc.zombies; o; o = o->next)
        o->marked &= static_cast<std::uint8_t>(~kMarked);
}

// Marks, takes the dead tables and userdata some method may want as pending from `first` on, and
// chooses the zombies: the work lists may ask the C library for room, and a refusal undoes it all
// (false). Then frees the rest without asking for memory; `freed` is what the language counts
// freed. Apart from Collect, whose frame stays on the C stack while the methods run (and collect in
// turn).
[[gnu::noinline]] bool MarkAndSweep(State& state, std::size_t& freed) {
    Collector& gc = state.gc;
    // frees memory: nothing is left to hand, or the zombies have doubled
    const bool frees = gc.unhanded == 0 || gc.zombieCount >= gc.zombiesDue;
    ForgetEventNames(state);
    bool globalsMarked = false;
    freed = 0;
    try {
        globalsMarked = MarkRoots(state);
        if (AnyGcMethod(state, true)) {
            for (GcObject* o = gc.tables; o; o = o->next)
                if (!(o->marked & (kMarked | kZombie)))
                    AddPending(gc, o);
        }
        if (AnyGcMethod(state, false))
            TakeDeadUserdata(state);
        // what this collection and the outer ones still have to hand stays
        if (frees)
            for (GcObject* o : gc.pending)
                if (o)
                    freed += Zombify(gc, o);
    } catch (const std::bad_alloc&) {
        UndoMark(state);
        return false;
    }
    // names that leave the string table leave the globals list first (a zombie there too); none
    // does when the mark reached every name on it
    if (!globalsMarked)
        LeaveGlobals(state);
    if (frees)
        SweepZombies(state);
    Trim(gc.work);

    freed += SweepLists(state, !frees);
    StringSweep sweep{&state, 0, !frees};
    SweepStrings(state, SweepString, &sweep);
    if (!frees)
        for (GcObject* o : gc.zombiesReached)
            o->marked &= static_cast<std::uint8_t>(~kMarked);
    gc.zombiesReached.clear();
    Trim(gc.zombiesReached);
    if (frees)
        gc.zombiesDue = 2 * gc.zombieCount > kZombiesFew ? 2 * gc.zombieCount : kZombiesFew;
    freed += sweep.freed;
    state.heap.AfterCollection(state.bytes);
    return true;
}

std::ptrdiff_t Collect(State& state, std::size_t limit, bool asked) {
    Collector& gc = state.gc;
    if (gc.inPlace) [[unlikely]]
        return 0;
    const std::size_t before = gc.blocks;
    const std::size_t room = gc.collected || asked ? 0 : kFirstRoom;
    gc.collected = true;
    CollectionScope scope(gc);
    std::size_t freed = 0;
    if (!MarkAndSweep(state, freed))
        Raise(state, "not enough memory");
    // the methods run with the threshold four times what it was when the collection began (an
    // error in one leaves it so)
    gc.threshold = gc.threshold > SIZE_MAX / kMethodsFactor ? SIZE_MAX : kMethodsFactor * gc.threshold;
    // Its work counts before the methods run (a chain of methods that collect counts at each link);
    // the hook's error leaves the collection as a method's error would.
    CountSteps(state, static_cast<std::int64_t>(before / kBlocksPerStep));
    HandPending(state, scope.first);
    if (!gc.closing)
        CallNilMethod(state);

    gc.blocks = gc.blocks >= freed ? gc.blocks - freed : 0;
    gc.threshold = limit > 0 ? gc.blocks + limit : kThresholdFactor * (gc.blocks + room);
    // what the methods made counts against it
    return static_cast<std::ptrdiff_t>(before) - static_cast<std::ptrdiff_t>(gc.blocks);
}

} // namespace

std::size_t TableBlocks(std::uint32_t nodes) {
    return 1 + nodes / 16;
}

std::size_t BlocksOf(const GcObject* o) {
    if (o->marked & kZombie)
        return 0;
    switch (o->kind) {
    case Kind::kString:
        return StringBlocks(static_cast<const String*>(o)->length);
    case Kind::kUserdata:
        return 1;
    case Kind::kTable:
        return TableBlocks(static_cast<const Table*>(o)->size);
    case Kind::kClosure:
        return ClosureBlocks(static_cast<const Closure*>(o)->upvalueCount);
    case Kind::kProto:
        return kProtoBlocks;
    }
    return 0;
}

void Link(State& state, GcObject* object) {
    Collector& gc = state.gc;
    switch (object->kind) {
    case Kind::kTable:
        object->next = nullptr;
        if (gc.tablesTail)
            gc.tablesTail->next = object;
        else
            gc.tables = object;
        gc.tablesTail = object;
        break;
    case Kind::kClosure:
        object->next = gc.closures;
        gc.closures = object;
        break;
    case Kind::kProto:
        object->next = gc.protos;
        gc.protos = object;
        break;
    case Kind::kString:
    case Kind::kUserdata:
        break;
    }
    gc.blocks += BlocksOf(object);
}

void CountTableResize(State& state, const Table* t, std::uint32_t oldNodes) {
    if (t->marked & kZombie)
        return;
    state.gc.blocks += TableBlocks(t->size);
    state.gc.blocks -= TableBlocks(oldNodes);
}

LoadRoom::LoadRoom(State& s, std::size_t blocksBefore)
    : state(s), room(s.gc.blocks > blocksBefore ? 2 * (s.gc.blocks - blocksBefore) : 0) {
    state.gc.threshold += room;
}

LoadRoom::~LoadRoom() {
    state.gc.threshold = state.gc.threshold > room ? state.gc.threshold - room : 0;
}

void CheckCollection(State& state) {
    if (CollectionDue(state.gc))
        FullCollection(state);
}

void FullCollection(State& state) {
    Collect(state, 0, false);
}

std::ptrdiff_t CollectGarbage(State& state, std::size_t limit) {
    return Collect(state, limit, true);
}

namespace {

void TakeUserdata(void* context, GcObject* o) {
    if (o->kind == Kind::kUserdata && !(o->marked & kZombie))
        AddPending(*static_cast<Collector*>(context), o);
}

void MarkToHand(void*, GcObject* o) {
    if (o->kind == Kind::kUserdata && !(o->marked & kZombie))
        o->marked |= kMarked | kZombie;
}

// An object marked to hand, to its method (its mark cleared first).
void HandMarked(State& state, GcObject* o) {
    if (!(o->marked & kMarked))
        return;
    o->marked &= static_cast<std::uint8_t>(~kMarked);
    if (PushGcMethod(state, o))
        ProtectedCall(state, state.top - 2, 0);
}

// The close's "gc" methods where the C library refused room for their list: the same objects, in
// the same order, handed from where they lie, asking for no memory. No collection runs meanwhile,
// so no list changes but by what the methods add: the tables are walked as far as the last at the
// start, the userdata bucket by bucket, the walk taken up again from the first bucket when a new
// userdata made the buckets anew (those handed have lost their mark).
void HandInPlace(State& state) {
    Collector& gc = state.gc;
    GcObject* const last = gc.tablesTail;
    for (GcObject* o = gc.tables; o; o = o == last ? nullptr : o->next)
        if (!(o->marked & kZombie))
            o->marked |= kMarked | kZombie;
    ForEachString(state, MarkToHand, nullptr);
    struct InPlace {
        Collector& gc;
        explicit InPlace(Collector& c) : gc(c) { gc.inPlace = true; }
        ~InPlace() { gc.inPlace = false; }
    } inPlace(gc);
    for (GcObject* o = gc.tables; o; o = o == last ? nullptr : o->next)
        HandMarked(state, o);
    const StringTable::Buckets& b = state.strings->UserdataBuckets();
    for (std::uint32_t i = 0; i < b.size; ++i) {
        for (GcObject* o = b.heads[i]; o;) {
            GcObject** heads = b.heads;
            HandMarked(state, o);
            if (b.heads != heads) {
                i = UINT32_MAX; // from the first bucket again
                break;
            }
            o = o->next;
        }
    }
}

} // namespace

void CollectAll(State& state) {
    Collector& gc = state.gc;
    gc.closing = true;
    ForgetEventNames(state);
    // without a "gc" method nothing is handed, and the list of every table and userdata that the
    // methods would take is not made (at a close of many tables it was the state's largest block)
    if (state.tags.eventsWithMethods & (1u << kEventGc)) {
        CollectionScope scope(gc);
        // every table and userdata alive, all pending at once: the methods see each once, and a
        // collection inside them takes none of them (the list made at its size, never grown)
        std::size_t alive = state.strings->UserdataCount();
        for (GcObject* o = gc.tables; o; o = o->next)
            alive += !(o->marked & kZombie);
        bool listed = true;
        try {
            gc.pending.reserve(gc.pending.size() + alive);
        } catch (const std::bad_alloc&) {
            listed = false;
        }
        if (!listed) {
            HandInPlace(state);
        } else if (alive > 0) {
            for (GcObject* o = gc.tables; o; o = o->next)
                if (!(o->marked & kZombie))
                    AddPending(gc, o);
            ForEachString(state, TakeUserdata, &gc);
        }
        for (std::size_t i = scope.first; i < gc.pending.size(); ++i)
            gc.pending[i]->marked |= kZombie;
        for (std::size_t i = scope.first; i < gc.pending.size(); ++i) {
            GcObject* o = gc.pending[i];
            const bool table = o->kind == Kind::kTable;
            const int tag = table ? static_cast<Table*>(o)->tag : static_cast<Userdata*>(o)->tag;
            const Value method = TagMethod(state, tag, kEventGc);
            if (method.IsNil())
                continue;
            CheckStack(state, 2);
            Value* func = state.top;
            Push(state, method);
            Push(state, table ? Value::Tab(static_cast<Table*>(o)) : Value::User(static_cast<Userdata*>(o)));
            ProtectedCall(state, func, 0);
        }
        const Value nilMethod = TagMethod(state, kTagNil, kEventGc);
        if (!nilMethod.IsNil()) {
            CheckStack(state, 2);
            Value* func = state.top;
            Push(state, nilMethod);
            Push(state, Value::Nil());
            ProtectedCall(state, func, 0);
        }
    }
    // Nothing is reachable any more and nothing runs.
    // Every block lies in a slab or on the large list, given back whole: only the prototypes' code,
    // which owns storage of its own, is destroyed one by one.
    for (GcObject* o = gc.protos; o; o = o->next)
        DropCode(static_cast<Proto*>(o));
    gc.protos = nullptr;
    for (GcObject* o = gc.zombies; o; o = o->next)
        if (o->kind == Kind::kProto)
            DropCode(static_cast<Proto*>(o));
    gc.zombies = nullptr;
    gc.zombieCount = 0;
    ForgetEveryString(state);
    gc.tables = gc.tablesTail = nullptr;
    gc.closures = nullptr;
    state.heap.GiveBackEverything();
    state.bytes = 0;
    gc.blocks = 0;
    gc.closing = false;
    // nothing is left for the roots to name
    state.top = state.stack;
    state.frames.clear();
    state.refs.clear();
    for (Value& m : state.tags.methods)
        m = Value::Nil();
    state.tags.eventsWithMethods = 0;
}

} // namespace lua32
