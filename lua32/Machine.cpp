// The machine: runs the decoded code of Lua functions over the state's stack.
//
// An activation lies on the stack as [function][LOC[0] ...]: the function's slot, where its results
// go, then its locals and temporaries. A function with debug information opens one more slot below
// its locals at its first SETLINE, as 3.2.2 does (its recursion goes less deep). Calls from Lua code
// to Lua functions run in the same loop, so deep script recursion takes no C stack, and so do the
// Lua functions that are methods of "index", "gettable", arithmetic and called values; C functions,
// the other tag methods and "gc" methods are called through Call.
//
// The loop keeps the top and the next instruction in locals and stores them in the state and the
// frame before anything that may raise, allocate or call: the collector marks the stack up to
// state.top, and the error report reads the frames' places.
#include "lua32/Machine.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "lua32/Decoder.h"
#include "lua32/Number.h"
#include "lua32/SystemMemory.h"

namespace lua32 {

namespace {

constexpr int kAllResults = 255; // CALL's "every result"
// A function's entry asks for its stack size and this many slots more.
constexpr std::size_t kEntryRoom = 4;
// The slots kept free below the stack's allocation: a damaged chunk that pushes past its stated
// size stops there.
constexpr std::size_t kPushRoom = 48;
constexpr int kFusedOperation = 0x3f;
constexpr int kFusedSecondLocal = 0x80;

// Damaged code is refused where it runs, in the loader's words, naming the chunk it came from.
[[noreturn, gnu::noinline]] void BadCode(State& state) {
    const DecodedCode* code = state.frames.empty() ? nullptr : state.frames.back().closure->proto->code;
    Raise(state, "bad code in " + (code && code->chunk ? *code->chunk : std::string("a chunk")));
}

[[noreturn, gnu::noinline]] void PushOverflow(State& state) {
    Raise(state, "stack size overflow");
}

// --- tag methods

// Calls `method` with these arguments from `at` on, where the operands they come from lie (3.2.2
// calls a method in their place); its first result (nil for none). The top is left at `at`.
[[gnu::noinline]] Value CallMethod(State& state, Value* at, const Value method,
                                   std::initializer_list<Value> args) {
    state.top = at;
    CheckStack(state, args.size() + 1);
    *state.top++ = method;
    for (const Value& a : args)
        *state.top++ = a;
    Call(state, at, 1);
    const Value result = *at;
    state.top = at;
    return result;
}

Value EventString(State& state, int event) {
    String*& name = state.eventNames[event];
    if (!name)
        name = Intern(state, EventName(event));
    return Value::Str(name);
}

// The binary method of an event: tag of `a`, else of `b`, else tag 0's. Nil for none.
const Value& BinaryMethodOf(const State& state, const Value& a, const Value& b, int event) {
    const Value& ma = MethodOf(state.tags, EffectiveTag(a), event);
    if (!ma.IsNil())
        return ma;
    const Value& mb = MethodOf(state.tags, EffectiveTag(b), event);
    if (!mb.IsNil())
        return mb;
    return MethodOf(state.tags, kTagUserdata, event);
}

// x y at `x`, x + 1 -> method(x, y, event) at x, or raises `message`. The top is after x.
[[gnu::noinline]] void BinaryMethod(State& state, Value* x, int event, const char* message) {
    const Value method = BinaryMethodOf(state, x[0], x[1], event);
    if (method.IsNil())
        RaiseInMachine(state, message);
    *x = CallMethod(state, x, method, {x[0], x[1], EventString(state, event)});
    state.top = x + 1;
}

// --- conversions

bool ToNumberInPlace(Value& v) {
    if (v.IsNumber())
        return true;
    if (!v.IsString())
        return false;
    Number n = 0;
    if (!TextToNumber(v.s->Text(), n))
        return false;
    v = Value::Num(n);
    return true;
}

bool ToTextInPlace(State& state, Value& v) {
    if (v.IsString())
        return true;
    if (!v.IsNumber())
        return false;
    char text[kScriptNumberTextSize];
    const std::size_t n = NumberToText(v.n, text);
    v = Value::Str(Intern(state, std::string_view(text, n)));
    return true;
}

// --- arithmetic and order

// Of two NaN operands the result is the left one, as the reference's machine code gives it. The
// compiler takes + and * as commuting and may swap their operands, so on x86 they are written out.
inline Number LeftFirst(int op, Number a, Number b) {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    if (op == ADDOP)
        asm("addss %1, %0" : "+x"(a) : "x"(b));
    else
        asm("mulss %1, %0" : "+x"(a) : "x"(b));
    return a;
#else
    return op == ADDOP ? a + b : a * b;
#endif
}

Number Apply(int op, Number a, Number b) {
    switch (op) {
    case ADDOP:
        return LeftFirst(ADDOP, a, b);
    case SUBOP:
        return a - b;
    case MULTOP:
        return LeftFirst(MULTOP, a, b);
    default:
        return a / b;
    }
}

int ArithEvent(int op) {
    return op == ADDOP ? kEventAdd : op == SUBOP ? kEventSub : op == MULTOP ? kEventMul : kEventDiv;
}

int OrderEvent(int op) {
    return op == LTOP ? kEventLt : op == LEOP ? kEventLe : op == GTOP ? kEventGt : kEventGe;
}

// The order of two numbers by the sign of their difference, so that NaN is greater.
bool OrderNumbers(int op, Number x, Number y) {
    const Number d = x - y;
    const bool less = d < 0;
    const bool equal = d == 0;
    switch (op) {
    case LTOP:
        return less;
    case LEOP:
        return less || equal;
    case GTOP:
        return !less && !equal;
    default:
        return !less;
    }
}

int CompareTexts(const String* a, const String* b) {
    const std::size_t la = a->length;
    const std::size_t lb = b->length;
    const int c = std::memcmp(a->data, b->data, la < lb ? la : lb);
    if (c != 0)
        return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// The type codes of the comparison error.
int TypeCode(const Value& v) {
    switch (v.type) {
    case Type::kNumber:
        return kTagNumber;
    case Type::kString:
        return kTagString;
    case Type::kTable:
        return kTagTable;
    case Type::kLuaFunction:
    case Type::kCFunction:
    case Type::kProto:
        return -7;
    case Type::kUserdata:
        return kTagUserdata;
    case Type::kNil:
        return kTagNil;
    }
    return kTagNil;
}

// x y at `x`, x + 1 -> 1 or nil (or the method's result) at x; the top after it.
[[gnu::noinline]] void Order(State& state, Value* x, int op) {
    const Value& a = x[0];
    const Value& b = x[1];
    bool result = false;
    if (a.IsNumber() && b.IsNumber()) {
        result = OrderNumbers(op, a.n, b.n);
    } else if (a.IsString() && b.IsString()) {
        const int c = CompareTexts(a.s, b.s);
        result = op == LTOP ? c < 0 : op == LEOP ? c <= 0 : op == GTOP ? c > 0 : c >= 0;
    } else {
        const int event = OrderEvent(op);
        const Value method = BinaryMethodOf(state, a, b, event);
        if (method.IsNil())
            Raise(state, "unexpected type in comparison Ltype=" + std::to_string(TypeCode(a)) +
                             " & Rtype=" + std::to_string(TypeCode(b)) + " ");
        *x = CallMethod(state, x, method, {a, b, EventString(state, event)});
        state.top = x + 1;
        return;
    }
    *x = result ? Value::Num(1) : Value();
    state.top = x + 1;
}

// The operation on two numbers or texts of numbers at x, x + 1 (the result at x, the top after it);
// false when they are not. The right operand is converted first, and keeps its conversion when the
// left one fails.
[[gnu::noinline]] bool ArithmeticOnNumbers(State& state, Value* x, int op) {
    if (ToNumberInPlace(x[1]) && ToNumberInPlace(x[0])) {
        *x = Value::Num(Apply(op, x[0].n, x[1].n));
        state.top = x + 1;
        return true;
    }
    return false;
}

[[gnu::noinline]] void Minus(State& state, Value* x) {
    if (ToNumberInPlace(*x)) {
        *x = Value::Num(-x->n);
        state.top = x + 1;
        return;
    }
    x[1] = Value();
    BinaryMethod(state, x, kEventUnm, "unexpected type in arithmetic operation");
}

[[gnu::noinline]] void Concat(State& state, Value* x) {
    if (ToTextInPlace(state, x[0]) && ToTextInPlace(state, x[1])) {
        StringTable& strings = *state.strings;
        if (String* joined = strings.FindJoined(x[0].s, x[1].s)) {
            CountBytes(state, joined->length);
            *x = Value::Str(joined);
            state.top = x + 1;
            return;
        }
        std::string& text = state.buffer;
        try {
            text.assign(x[0].s->Text());
            text.append(x[1].s->Text());
        } catch (const std::bad_alloc&) {
            Raise(state, "not enough memory");
        }
        CountBytes(state, text.size());
        String* made = Intern(state, text);
        strings.KeepJoined(x[0].s, x[1].s, made);
        *x = Value::Str(made);
        state.top = x + 1;
        return;
    }
    BinaryMethod(state, x, kEventConcat, "unexpected type for concatenation");
}

// --- tables and globals

// t[k] as far as it goes without calling a method: the value, or nil and in `method` the
// "gettable" or "index" method to call with t and k.
[[gnu::noinline]] Value GetTableOrMethod(State& state, const Value t, const Value k, Value& method) {
    const int tag = EffectiveTag(t);
    const Value& gettable = MethodOf(state.tags, tag, kEventGettable);
    if (t.IsTable() && gettable.IsNil()) {
        if (k.IsNil())
            RaiseInMachine(state, "unexpected type to index table");
        const Value& v = Get(t.t, k);
        if (!v.IsNil())
            return v;
        method = MethodOf(state.tags, tag, kEventIndex);
        return Value();
    }
    if (gettable.IsNil())
        RaiseInMachine(state, "indexed expression not a table");
    method = gettable;
    return Value();
}

// t[k], with "gettable" and "index"; a method is called at `at`.
[[gnu::noinline]] Value GetTableSlow(State& state, Value* at, const Value t, const Value k) {
    Value method;
    const Value v = GetTableOrMethod(state, t, k, method);
    if (method.IsNil())
        return v;
    return CallMethod(state, at, method, {t, k});
}

// Whether t[k] may be read raw: a plain table while no tag of tables has "index" or "gettable"
// methods at all, and a key that is not nil.
inline bool RawReadable(const State& state, const Value& t, const Value& k) {
    return t.IsTable() && t.t->tag == kTagTable && !k.IsNil() &&
           MethodOf(state.tags, kTagTable, kEventIndex).IsNil() &&
           MethodOf(state.tags, kTagTable, kEventGettable).IsNil();
}

[[gnu::noinline]] void SetTableSlow(State& state, Value* at, const Value t, const Value k, const Value v) {
    const Value& settable = MethodOf(state.tags, EffectiveTag(t), kEventSettable);
    if (!settable.IsNil()) {
        CallMethod(state, at, settable, {t, k, v});
        return;
    }
    if (!t.IsTable())
        RaiseInMachine(state, "indexed expression not a table");
    if (k.IsNil())
        RaiseInMachine(state, "unexpected type to index table");
    Set(state, t.t, k) = v;
}

[[gnu::noinline]] Value GetGlobalSlow(State& state, Value* at, String* name) {
    const Value v = name->global;
    const Value& method = MethodOf(state.tags, EffectiveTag(v), kEventGetglobal);
    if (method.IsNil())
        return v;
    return CallMethod(state, at, method, {Value::Str(name), v});
}

[[gnu::noinline]] void SetGlobalSlow(State& state, Value* at, String* name, const Value v) {
    const Value old = name->global;
    const Value& method = MethodOf(state.tags, EffectiveTag(old), kEventSetglobal);
    if (method.IsNil()) {
        SetGlobal(*state.strings, name, v);
        return;
    }
    CallMethod(state, at, method, {Value::Str(name), old, v});
}

// --- entering and leaving activations

// The arguments past the fixed ones, from `first` to the top, go to a table `arg` in the place of
// the first of them, with their count at "n"; the top is after it.
[[gnu::noinline]] void MakeArg(State& state, Value* first) {
    const auto extra = static_cast<std::size_t>(state.top - first);
    // Where 3.2.2 collects: before the table is made, the arguments on the stack.
    if (CollectionDue(state.gc)) [[unlikely]]
        FullCollection(state);
    Table* t = NewTable(state, extra + 1);
    Value table = Value::Tab(t);
    for (std::size_t i = 0; i < extra; ++i)
        Set(state, t, Value::Num(static_cast<Number>(i + 1))) = first[i];
    Set(state, t, Value::Str(Intern(state, "n"))) = Value::Num(static_cast<Number>(extra));
    *first = table;
    state.top = first + 1;
}

// Inlined in the loop where the build optimises. Where it does not, apart: the loop's frame keeps a
// slot for each of its variables, and the nesting of C calls (dostring, call) counts that frame.
#if defined(__OPTIMIZE__)
#define MACHINE_INLINE [[gnu::always_inline]] inline
#else
#define MACHINE_INLINE inline
#endif

// The code of a function that runs for the first time.
[[gnu::noinline]] void DecodeOnEntry(State& state, Proto& p) {
    // A chunk's main function decoded as it runs keeps its code as loaded: its first slice may be
    // made (and counted) as it was loaded.
    if (!p.code->code.empty())
        return;
    // The gate sees the decoded code as memory the state takes from the system: at most an
    // instruction of 8 bytes and a byte of its place for each byte of code.
    if (state.gate && !state.gate(state.heap.Held(), std::size_t{9} * p.code->size))
        Raise(state, "not enough memory");
    try {
        p.code->Decode({p.constants.data(), p.constants.size()});
    } catch (const std::bad_alloc&) {
        Raise(state, "not enough memory");
    }
    CountDecoded(state, *p.code);
}

// The next slice of a main function decoded as it runs, after the instruction at `at` that ended the
// last, written at the start of the code's room, where it runs on. It writes only in room reserved
// when the first was decoded (and counted then): it takes nothing from the system. Its steps are
// counted before it is made (a slice is kSliceInstructions at least), as a function's are on entry.
[[gnu::noinline, gnu::cold]] void DecodeSlice(State& state, Proto& p, const Instr* at) {
    CountSteps(state, static_cast<std::int64_t>(kSliceInstructions / kInstrsPerStep));
    DecodedCode& code = *p.code;
    DecodeNextSlice(code.loaded, code.size, {p.constants.data(), p.constants.size()}, code,
                    static_cast<std::size_t>(at - code.code.data()));
}

// The Lua closure at `func` with its arguments up to the top becomes the running activation. Inlined
// in the loop's calls: a vararg function's `arg` is made apart.
MACHINE_INLINE void Enter(State& state, Value* func, int wanted, bool entry) {
    Closure* cl = func->cl;
    if (cl->proto->code->loaded) [[unlikely]]
        DecodeOnEntry(state, *cl->proto);
    const DecodedCode& code = *cl->proto->code;
    // A step, and one more for each kInstrsPerStep instructions of the function: code without a
    // loop runs at most its length.
    CountSteps(state, 1 + static_cast<std::int64_t>(code.code.size() / kInstrsPerStep));
    Value* base = func + 1;
    // A damaged chunk may state fewer slots than its parameters: the padding below has room all the
    // same (a compiler's count always holds them).
    CheckStack(state, std::max<std::size_t>(code.stackSize, code.params) + kEntryRoom);
    // Missing fixed parameters are nil.
    Value* const fixed = base + code.params;
    while (state.top < fixed)
        *state.top++ = Value();
    if (code.vararg)
        MakeArg(state, fixed);
    else
        state.top = fixed;
    if (state.frames.size() == state.frames.capacity()) [[unlikely]]
        PushOverflow(state);
    const Instr* const first = code.code.data();
    state.frames.push_back(
        CallFrame{cl, func, base, first, 0, wanted, entry, first, cl->proto->constants.data()});
}

// A tag method that is a Lua function, called by the loop itself as CallMethod calls it: the method
// and its arguments from `at` on, then its activation entered, whose one result goes to `at`.
void EnterMethod(State& state, Value* at, const Value method, std::initializer_list<Value> args) {
    state.top = at;
    CheckStack(state, args.size() + 1);
    *state.top++ = method;
    for (const Value& a : args)
        *state.top++ = a;
    Enter(state, at, 1, false);
}

// The slow paths of the loop's operations whose methods it may call itself. Each either completes
// the operation, or enters a method that is a Lua function and gives true: the loop then runs the
// method, whose result lands where the operation's goes. Apart from the loop, to keep its frame small.

// t[k] to `t` (the table's place).
[[gnu::noinline]] bool GetTableAt(State& state, Value* t, const Value k) {
    Value method;
    const Value v = GetTableOrMethod(state, *t, k, method);
    if (method.type == Type::kLuaFunction) {
        EnterMethod(state, t, method, {*t, k});
        return true;
    }
    *t = method.IsNil() ? v : CallMethod(state, t, method, {*t, k});
    return false;
}

// x op y at `x`, x + 1, the top after the result.
[[gnu::noinline]] bool ArithmeticAt(State& state, Value* x, int op) {
    if (ArithmeticOnNumbers(state, x, op))
        return false;
    const Value method = BinaryMethodOf(state, x[0], x[1], ArithEvent(op));
    if (method.type == Type::kLuaFunction) {
        EnterMethod(state, x, method, {x[0], x[1], EventString(state, ArithEvent(op))});
        return true;
    }
    BinaryMethod(state, x, ArithEvent(op), "unexpected type in arithmetic operation");
    return false;
}

// A call of `fn`, a value that is not a function: as Call does, its "function" method is called
// with it as the first argument; entered here when that is a Lua function.
[[gnu::noinline]] bool EnterCalledValue(State& state, Value* fn, int wanted) {
    const Value method = TagMethod(state, EffectiveTag(*fn), kEventFunction);
    if (method.type != Type::kLuaFunction)
        return false;
    CheckStack(state, 1);
    for (Value* v = state.top; v > fn; --v)
        *v = v[-1];
    ++state.top;
    *fn = method;
    Enter(state, fn, wanted, false);
    return true;
}

// Moves the results from `first` to the top down to `dest`, as many as wanted (nil for the missing).
inline void MoveResults(State& state, Value* first, Value* dest, int wanted) {
    const auto n = static_cast<std::ptrdiff_t>(state.top - first);
    if (wanted == kMultipleResults) {
        for (std::ptrdiff_t i = 0; i < n; ++i)
            dest[i] = first[i];
        state.top = dest + n;
        return;
    }
    std::ptrdiff_t i = 0;
    for (; i < n && i < wanted; ++i)
        dest[i] = first[i];
    if (dest + wanted >= state.stackEnd - kPushRoom)
        PushOverflow(state);
    for (; i < wanted; ++i)
        dest[i] = Value();
    state.top = dest + wanted;
}

// The second value of a fused run, read from the run's next instruction: a local or a number. False
// when the local is not a number (or lies past the top): the run then goes as its instructions do.
MACHINE_INLINE bool FusedSecond(const Instr& in, const Instr& second, const Value* base, const Value* top,
                                Number& y) {
    if (!(in.c & kFusedSecondLocal)) {
        y = second.number;
        return true;
    }
    const Value* b = base + second.n;
    if (b >= top || !b->IsNumber())
        return false;
    y = b->n;
    return true;
}

void Run(State& state);

} // namespace

void CodePlaces::FreeSteps::operator()(Steps* steps) const {
    steps->~Steps();
    ::operator delete(steps);
}

void CodePlaces::Grow(std::size_t room) {
    static_assert(sizeof(Steps) % alignof(std::uint32_t) == 0);
    const std::size_t bytes = sizeof(Steps) + (room / kMarkEvery + 1) * sizeof(std::uint32_t) + room;
    std::unique_ptr<Steps, FreeSteps> grown(new (::operator new(bytes)) Steps);
    grown->room = room;
    if (m_steps) {
        Steps& old = *m_steps;
        grown->far = std::move(old.far);
        grown->count = old.count;
        grown->last = old.last;
        std::memcpy(grown->Marks(), old.Marks(),
                    (old.count + kMarkEvery - 1) / kMarkEvery * sizeof(std::uint32_t));
        std::memcpy(grown->Bytes(), old.Bytes(), old.count);
    }
    m_steps = std::move(grown);
}

std::uint32_t CodePlaces::At(std::size_t whole) const {
    if (!m_steps)
        return 0;
    Steps& s = *m_steps;
    const std::size_t index = whole - s.ringBase;
    if (index >= s.count)
        return s.last;
    const std::size_t first = index - index % kMarkEvery;
    std::uint32_t place = s.Marks()[first / kMarkEvery];
    const std::uint8_t* steps = s.Bytes();
    for (std::size_t i = first + 1; i <= index; ++i) {
        if (steps[i] != kFar) {
            place += steps[i];
            continue;
        }
        const auto far =
            std::lower_bound(s.far.begin(), s.far.end(), std::make_pair(static_cast<std::uint32_t>(i), 0u));
        place = far->second;
    }
    return place;
}

void CodePlaces::Find(std::span<const std::size_t> places, std::span<std::int32_t> indexes) const {
    if (!m_steps)
        return;
    Steps& s = *m_steps;
    const std::uint8_t* steps = s.Bytes();
    std::size_t far = 0;
    std::size_t next = 0; // the first of `places` not yet passed
    std::uint32_t place = 0;
    for (std::size_t i = 0; i < s.count && next < places.size(); ++i) {
        if (i % kMarkEvery == 0)
            place = s.Marks()[i / kMarkEvery];
        else if (steps[i] == kFar)
            place = s.far[far++].second;
        else
            place += steps[i];
        while (next < places.size() && places[next] < place)
            ++next;
        if (next < places.size() && places[next] == place)
            indexes[next++] = static_cast<std::int32_t>(i);
    }
}

std::size_t CodePlaces::HeldBytes() const {
    if (!m_steps)
        return 0;
    return sizeof(Steps) + (m_steps->room / kMarkEvery + 1) * sizeof(std::uint32_t) + m_steps->room +
           m_steps->far.capacity() * sizeof(m_steps->far[0]);
}

namespace {

std::size_t DecodedBytes(const DecodedCode& code) {
    return code.code.capacity() * sizeof(Instr) + code.pool.capacity() + code.places.HeldBytes();
}

} // namespace

void CountDecoded(State& state, DecodedCode& code) {
    code.counted = true;
    state.heap.HoldBeside(DecodedBytes(code));
}

void UncountDecoded(State& state, DecodedCode& code) {
    // the decoded form does not change once made: the bytes counted are those it holds
    if (code.counted) {
        code.counted = false;
        state.heap.LetGoBeside(DecodedBytes(code));
    }
}

void CodePlaces::StartRing(std::size_t index) {
    const std::uint32_t last = At(index - 1);
    Steps& s = *m_steps;
    s.far.clear(); // its room stays, for the bytes counted
    s.count = 0;
    s.last = last;
    s.ringBase = static_cast<std::uint32_t>(index);
}

void CodePlaces::Reserve(std::size_t instructions) {
    if (!m_steps || m_steps->room < instructions)
        Grow(instructions);
}

int DecodedCode::LineBefore(std::size_t pc) const {
    if (lines.empty() || pc == 0)
        return 0;
    int line = 0;
    std::size_t lo = 0;
    std::size_t hi = lines.size();
    // The last entry that starts before pc.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (lines[mid].pc <= pc - 1)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0)
        line = lines[lo - 1].line;
    return line;
}

void Execute(State& state, Value* func, int results) {
    Enter(state, func, results, true);
    Run(state);
}

std::vector<Place> RunningPlaces(const State& state) {
    std::vector<Place> places;
    for (auto f = state.frames.rbegin(); f != state.frames.rend(); ++f) {
        const Proto* p = f->closure->proto;
        int line = f->line;
        if (line == 0 && f->ip) {
            const DecodedCode& code = *p->code;
            line = code.LineBefore(code.places.At(code.IndexOf(f->ip)));
        }
        places.push_back({p->source, line});
    }
    return places;
}

Value GetGlobal(State& state, String* name) {
    if (!SomeTagHasMethod(state.tags, kEventGetglobal))
        return name->global;
    return GetGlobalSlow(state, state.top, name);
}

void SetGlobal(State& state, String* name, const Value& v) {
    if (!SomeTagHasMethod(state.tags, kEventSetglobal)) {
        SetGlobal(*state.strings, name, v);
        return;
    }
    SetGlobalSlow(state, state.top, name, v);
}

Value GetTable(State& state, const Value& t, const Value& k) {
    if (RawReadable(state, t, k))
        return Get(t.t, k);
    return GetTableSlow(state, state.top, t, k);
}

void SetTable(State& state, const Value& t, const Value& k, const Value& v) {
    SetTableSlow(state, state.top, t, k, v);
}

bool LessThan(State& state, const Value& a, const Value& b) {
    CheckStack(state, 2);
    Value* x = state.top;
    *state.top++ = a;
    *state.top++ = b;
    Order(state, x, LTOP);
    const bool less = !x->IsNil();
    state.top = x;
    return less;
}

namespace {

// The loop. It runs until the activation entered last by Execute returns.
void Run(State& state) {
    CallFrame* f = &state.frames.back();
    Closure* cl;
    Value* base;
    Value* top;
    const Instr* code;
    const Instr* ip;
    const Value* k;
    Value* const pushLimit = state.stackEnd - kPushRoom;

// The registers of the running activation, loaded from its frame.
#define LOAD_FRAME()                                                                                         \
    do {                                                                                                     \
        cl = f->closure;                                                                                     \
        base = f->base;                                                                                      \
        code = f->code;                                                                                      \
        ip = f->ip;                                                                                          \
        k = f->constants;                                                                                    \
    } while (0)
// The top and the next instruction where the collector and the error report see them.
#define SAVE()                                                                                               \
    do {                                                                                                     \
        state.top = top;                                                                                     \
        f->ip = ip;                                                                                          \
    } while (0)
// A jump back from instruction `from` to `to`: a step of the count, and one more for each
// kInstrsPerStep instructions jumped over, so that a long loop body costs in proportion to its
// length; the hook sees the jump's place.
#define COUNT_JUMP_BACK(from, to)                                                                            \
    do {                                                                                                     \
        const auto back = static_cast<std::int64_t>((from) - (to));                                          \
        const std::int64_t steps = 1 + (back > 0 ? back / kInstrsPerStep : 0);                               \
        if (state.stepsLeft <= steps) [[unlikely]] {                                                         \
            SAVE();                                                                                          \
            CountManySteps(state, steps);                                                                    \
        } else {                                                                                             \
            state.stepsLeft -= steps;                                                                        \
        }                                                                                                    \
    } while (0)
#define PUSHED()                                                                                             \
    do {                                                                                                     \
        if (top >= pushLimit) {                                                                              \
            SAVE();                                                                                          \
            PushOverflow(state);                                                                             \
        }                                                                                                    \
    } while (0)
// An activation entered from the loop (a call, a tag method) runs next.
#define ENTERED()                                                                                            \
    do {                                                                                                     \
        f = &state.frames.back();                                                                            \
        LOAD_FRAME();                                                                                        \
        top = state.top;                                                                                     \
        NEXT();                                                                                              \
    } while (0)
#define NEED(count)                                                                                          \
    do {                                                                                                     \
        if (top - base < (count)) {                                                                          \
            SAVE();                                                                                          \
            BadCode(state);                                                                                  \
        }                                                                                                    \
    } while (0)

    // Each instruction jumps to the next one's code through this table (one indirect jump per
    // instruction, predicted apart for each), the decoded operations only: any other is damaged.
    static void* labels[256];
    if (labels[0] == nullptr) {
        for (void*& l : labels)
            l = &&op_default;
        labels[ADDOP] = &&op_ADDOP;
        labels[CALL] = &&op_CALL;
        labels[CHECKSTACK] = &&op_CHECKSTACK;
        labels[CLOSURE] = &&op_CLOSURE;
        labels[CONCOP] = &&op_CONCOP;
        labels[CREATEARRAY] = &&op_CREATEARRAY;
        labels[DIVOP] = &&op_DIVOP;
        labels[ENDCODE] = &&op_ENDCODE;
        labels[EQOP] = &&op_EQOP;
        labels[GEOP] = &&op_GEOP;
        labels[GETDOTTED] = &&op_GETDOTTED;
        labels[GETGLOBAL] = &&op_GETGLOBAL;
        labels[GETTABLE] = &&op_GETTABLE;
        labels[GTOP] = &&op_GTOP;
        labels[IFFJMP] = &&op_IFFJMP;
        labels[IFFUPJMP] = &&op_IFFUPJMP;
        labels[IFTUPJMP] = &&op_IFTUPJMP;
        labels[JMP] = &&op_JMP;
        labels[LEOP] = &&op_LEOP;
        labels[LTOP] = &&op_LTOP;
        labels[MINUSOP] = &&op_MINUSOP;
        labels[MULTOP] = &&op_MULTOP;
        labels[NEQOP] = &&op_NEQOP;
        labels[NOTOP] = &&op_NOTOP;
        labels[ONFJMP] = &&op_ONFJMP;
        labels[ONTJMP] = &&op_ONTJMP;
        labels[POP] = &&op_POP;
        labels[POWOP] = &&op_POWOP;
        labels[PUSHCONSTANT] = &&op_PUSHCONSTANT;
        labels[PUSHLOCAL] = &&op_PUSHLOCAL;
        labels[PUSHNIL] = &&op_PUSHNIL;
        labels[PUSHSELF] = &&op_PUSHSELF;
        labels[PUSHUPVALUE] = &&op_PUSHUPVALUE;
        labels[RETCODE] = &&op_RETCODE;
        labels[SETGLOBAL] = &&op_SETGLOBAL;
        labels[SETLINE] = &&op_SETLINE;
        labels[SETLIST] = &&op_SETLIST;
        labels[SETLOCAL] = &&op_SETLOCAL;
        labels[SETMAP] = &&op_SETMAP;
        labels[SETTABLE] = &&op_SETTABLE;
        labels[SETTABLEPOP] = &&op_SETTABLEPOP;
        labels[SUBOP] = &&op_SUBOP;
        labels[TAILCALL] = &&op_TAILCALL;
        labels[kOpBadCode] = &&op_kOpBadCode;
        labels[kOpGlobalArith] = &&op_kOpGlobalArith;
        labels[kOpGlobalCompare] = &&op_kOpGlobalCompare;
        labels[kOpGoto] = &&op_kOpGoto;
        labels[kOpLocalArith] = &&op_kOpLocalArith;
        labels[kOpLocalCompare] = &&op_kOpLocalCompare;
        labels[kOpPushNumber] = &&op_kOpPushNumber;
        labels[kOpPushBytes] = &&op_kOpPushBytes;
        labels[kOpPushFloats] = &&op_kOpPushFloats;
        labels[kOpNextSlice] = &&op_kOpNextSlice;
    }
#define NEXT()                                                                                               \
    do {                                                                                                     \
        in = ip++;                                                                                           \
        goto* labels[in->op];                                                                                \
    } while (0)
    const Instr* in;
    // The two numbers of a fused comparison, for the one block that ends every such run.
    Number fusedLeft;
    Number fusedRight;
    LOAD_FRAME();
    top = state.top;
    NEXT();

    {

    op_kOpPushNumber:
        *top++ = Value::Num(in->number);
        PUSHED();
        NEXT();
    op_kOpPushBytes : {
        const std::uint8_t* value = cl->proto->code->pool.data() + in->n;
        for (const std::uint8_t* end = value + in->d; value < end; ++value) {
            *top++ = Value::Num(*value);
            PUSHED();
        }
        NEXT();
    }
    op_kOpPushFloats : {
        const std::uint8_t* value = cl->proto->code->pool.data() + in->n;
        for (const std::uint8_t* end = value + std::size_t{in->d} * sizeof(Number); value < end;
             value += sizeof(Number)) {
            Number x;
            std::memcpy(&x, value, sizeof x);
            *top++ = Value::Num(x);
            PUSHED();
        }
        NEXT();
    }
    op_PUSHCONSTANT : {
        const Value& c = k[in->n];
        if (c.type != Type::kProto) [[likely]] {
            *top++ = c;
        } else {
            SAVE();
            *top++ = FunctionValue(FunctionOf(state, c.p));
        }
        PUSHED();
        NEXT();
    }
    op_PUSHLOCAL:
    pushLocal:
        if (base + in->n >= top) {
            SAVE();
            BadCode(state);
        }
        *top = base[in->n];
        ++top;
        PUSHED();
        NEXT();
    op_GETGLOBAL:
    getGlobal : {
        String* name = k[in->n].s;
        if (!SomeTagHasMethod(state.tags, kEventGetglobal)) {
            *top++ = name->global;
            PUSHED();
            NEXT();
        }
        SAVE();
        const Value v = GetGlobalSlow(state, top, name);
        *top++ = v;
        PUSHED();
        NEXT();
    }
    op_SETGLOBAL : {
        NEED(1);
        String* name = k[in->n].s;
        --top;
        if (!SomeTagHasMethod(state.tags, kEventSetglobal)) {
            SetGlobal(*state.strings, name, *top);
            NEXT();
        }
        const Value v = *top;
        SAVE();
        SetGlobalSlow(state, top, name, v);
        NEXT();
    }
    op_SETLOCAL:
        NEED(1);
        if (base + in->n >= top - 1) {
            SAVE();
            BadCode(state);
        }
        base[in->n] = *--top;
        NEXT();
    op_PUSHUPVALUE:
        *top++ = static_cast<std::uint32_t>(in->n) < cl->upvalueCount ? cl->upvalues[in->n] : Value();
        PUSHED();
        NEXT();
    op_PUSHNIL:
        if (top + in->n + 1 >= pushLimit) {
            SAVE();
            PushOverflow(state);
        }
        for (int i = 0; i <= in->n; ++i)
            *top++ = Value();
        NEXT();
    op_POP:
        NEED(in->n);
        top -= in->n;
        NEXT();

    op_GETTABLE : {
        NEED(2);
        Value* t = top - 2;
        if (t->IsTable() && t->t->tag == kTagTable && !t[1].IsNil() &&
            !SomeTagHasMethod(state.tags, kEventIndex) && !SomeTagHasMethod(state.tags, kEventGettable)) {
            *t = Get(t->t, t[1]);
            top = t + 1;
            NEXT();
        }
        SAVE();
        if (GetTableAt(state, t, t[1]))
            ENTERED();
        top = t + 1;
        NEXT();
    }
    op_GETDOTTED : {
        NEED(1);
        Value* t = top - 1;
        const Value& key = k[in->n];
        if (t->IsTable() && t->t->tag == kTagTable && key.IsString() &&
            !SomeTagHasMethod(state.tags, kEventIndex) && !SomeTagHasMethod(state.tags, kEventGettable)) {
            *t = GetString(t->t, key.s);
            NEXT();
        }
        SAVE();
        if (GetTableAt(state, t, key.type == Type::kProto ? Value() : key))
            ENTERED();
        NEXT();
    }
    op_PUSHSELF : {
        NEED(1);
        Value* t = top - 1;
        const Value& key = k[in->n];
        Value method;
        if (t->IsTable() && t->t->tag == kTagTable && key.IsString() &&
            !SomeTagHasMethod(state.tags, kEventIndex) && !SomeTagHasMethod(state.tags, kEventGettable)) {
            method = GetString(t->t, key.s);
        } else {
            SAVE();
            method = GetTableSlow(state, top, *t, key.type == Type::kProto ? Value() : key);
        }
        t[1] = *t;
        *t = method;
        ++top;
        PUSHED();
        NEXT();
    }
    op_SETTABLEPOP : {
        NEED(3);
        Value* t = top - 3;
        if (t->IsTable() && t->t->tag == kTagTable && !t[1].IsNil() &&
            !SomeTagHasMethod(state.tags, kEventSettable)) {
            SAVE();
            Set(state, t->t, t[1]) = t[2];
            top = t;
            NEXT();
        }
        SAVE();
        // A method is called above the table and the index, in the value's place.
        SetTableSlow(state, t + 2, t[0], t[1], t[2]);
        top = t;
        NEXT();
    }
    op_SETTABLE : {
        NEED(in->n + 3);
        Value* t = top - in->n - 3;
        SAVE();
        SetTableSlow(state, top - 1, t[0], t[1], top[-1]);
        --top;
        NEXT();
    }
    op_CREATEARRAY : {
        SAVE();
        CheckCollection(state);
        Table* t = NewTable(state, static_cast<std::size_t>(in->n));
        *top++ = Value::Tab(t);
        PUSHED();
        NEXT();
    }
    op_SETLIST : {
        const int c = in->c;
        NEED(c + 1);
        Value* t = top - c - 1;
        if (!t->IsTable()) {
            SAVE();
            BadCode(state);
        }
        SAVE();
        const Number first = static_cast<Number>(in->n) * kListBlock;
        for (int i = c; i >= 1; --i)
            Set(state, t->t, Value::Num(first + static_cast<Number>(i))) = t[i];
        top = t + 1;
        NEXT();
    }
    op_SETMAP : {
        NEED(2 * (in->n + 1) + 1);
        Value* t = top - 2 * (in->n + 1) - 1;
        if (!t->IsTable()) {
            SAVE();
            BadCode(state);
        }
        SAVE();
        for (int i = 0; i <= in->n; ++i) {
            Value* pair = top - 2 * (i + 1);
            if (pair->IsNil()) {
                state.top = top - 2 * i;
                RaiseInMachine(state, "unexpected type to index table");
            }
            Set(state, t->t, pair[0]) = pair[1];
        }
        top = t + 1;
        NEXT();
    }

    op_EQOP:
    op_NEQOP : {
        NEED(2);
        top -= 2;
        const bool equal = RawEqual(top[0], top[1]);
        *top++ = equal == (in->op == EQOP) ? Value::Num(1) : Value();
        NEXT();
    }
    // Each order and arithmetic operation has its own code (its operation a constant), so that each
    // dispatches on its own.
#define ORDER_OP(OP)                                                                                         \
    op_##OP : {                                                                                              \
        NEED(2);                                                                                             \
        Value* x = top - 2;                                                                                  \
        if (x[0].IsNumber() && x[1].IsNumber()) {                                                            \
            *x = OrderNumbers(OP, x[0].n, x[1].n) ? Value::Num(1) : Value();                                 \
            top = x + 1;                                                                                     \
            NEXT();                                                                                          \
        }                                                                                                    \
        SAVE();                                                                                              \
        Order(state, x, OP);                                                                                 \
        top = state.top;                                                                                     \
        NEXT();                                                                                              \
    }
        ORDER_OP(LTOP)
        ORDER_OP(LEOP)
        ORDER_OP(GTOP)
        ORDER_OP(GEOP)
#undef ORDER_OP
#define ARITH_OP(OP)                                                                                         \
    op_##OP : {                                                                                              \
        NEED(2);                                                                                             \
        Value* x = top - 2;                                                                                  \
        if (x[0].IsNumber() && x[1].IsNumber()) {                                                            \
            *x = Value::Num(Apply(OP, x[0].n, x[1].n));                                                      \
            top = x + 1;                                                                                     \
            NEXT();                                                                                          \
        }                                                                                                    \
        SAVE();                                                                                              \
        if (ArithmeticAt(state, x, OP))                                                                      \
            ENTERED();                                                                                       \
        top = state.top;                                                                                     \
        NEXT();                                                                                              \
    }
        ARITH_OP(ADDOP)
        ARITH_OP(SUBOP)
        ARITH_OP(MULTOP)
        ARITH_OP(DIVOP)
#undef ARITH_OP
    op_POWOP : {
        NEED(2);
        SAVE();
        BinaryMethod(state, top - 2, kEventPow, "undefined operation");
        top = state.top;
        NEXT();
    }
    op_CONCOP : {
        NEED(2);
        SAVE();
        Concat(state, top - 2);
        top = state.top;
        CheckCollection(state);
        NEXT();
    }
    op_MINUSOP : {
        NEED(1);
        Value* x = top - 1;
        if (x->IsNumber()) {
            *x = Value::Num(-x->n);
            NEXT();
        }
        SAVE();
        Minus(state, x);
        top = state.top;
        NEXT();
    }
    op_NOTOP:
        NEED(1);
        top[-1] = top[-1].IsNil() ? Value::Num(1) : Value();
        NEXT();

    op_ONTJMP:
    op_ONFJMP:
        NEED(1);
        if (top[-1].IsNil() == (in->op == ONFJMP))
            ip = code + in->n; // the value stays
        else
            --top;
        NEXT();
    op_JMP:
    op_kOpGoto:
        ip = code + in->n;
        NEXT();
    op_IFFJMP:
        NEED(1);
        if ((--top)->IsNil())
            ip = code + in->n;
        NEXT();
    op_IFTUPJMP:
    op_IFFUPJMP : {
        NEED(1);
        const bool nil = (--top)->IsNil();
        if (in->op == IFTUPJMP ? !nil : nil) {
            if (in->c) {
                SAVE();
                BadCode(state); // before the first instruction: the two bytes of the header
            }
            COUNT_JUMP_BACK(in - code, in->n);
            ip = code + in->n;
        }
        NEXT();
    }

    // A fused run as it goes when its values are numbers, else as its first instruction.
    op_kOpLocalArith : {
        const Value* a = base + in->n;
        Number y;
        if (a >= top || !a->IsNumber() || !FusedSecond(*in, *ip, base, top, y) || base + in->d >= top)
            goto pushLocal;
        base[in->d] = Value::Num(Apply(in->c & kFusedOperation, a->n, y));
        ip += 3;
        NEXT();
    }
    op_kOpLocalCompare : {
        const Value* a = base + in->n;
        if (a >= top || !a->IsNumber() || !FusedSecond(*in, *ip, base, top, fusedRight))
            goto pushLocal;
        fusedLeft = a->n;
        goto fusedCompare;
    }
    // A number has no "getglobal" method; the store is raw while no tag has a "setglobal" method.
    op_kOpGlobalArith : {
        const Value& a = k[in->n].s->global;
        Number y;
        if (!a.IsNumber() || SomeTagHasMethod(state.tags, kEventSetglobal) ||
            !FusedSecond(*in, *ip, base, top, y))
            goto getGlobal;
        SetGlobal(*state.strings, k[in->d].s, Value::Num(Apply(in->c & kFusedOperation, a.n, y)));
        ip += 3;
        NEXT();
    }
    op_kOpGlobalCompare : {
        const Value& a = k[in->n].s->global;
        if (!a.IsNumber() || !FusedSecond(*in, *ip, base, top, fusedRight))
            goto getGlobal;
        fusedLeft = a.n;
        goto fusedCompare;
    }
    // A fused comparison of two numbers, and the conditional jump after it.
    fusedCompare : {
        const bool truth = OrderNumbers(in->c & kFusedOperation, fusedLeft, fusedRight);
        const Instr& jump = ip[2];
        if (jump.op == IFTUPJMP ? !truth : truth) {
            ip += 3;
            NEXT();
        }
        if (jump.op != IFFJMP) {
            if (jump.c) {
                SAVE();
                BadCode(state);
            }
            COUNT_JUMP_BACK(ip + 2 - code, jump.n);
        }
        ip = code + jump.n;
        NEXT();
    }

    op_SETLINE:
        if (base == f->func + 1) {
            // The first line of the activation opens its slot below the locals.
            SAVE();
            CheckStack(state, 1);
            for (Value* p = top; p > base; --p)
                *p = p[-1];
            *base = Value();
            ++base;
            ++top;
            f->base = base;
        }
        f->line = in->n;
        NEXT();
    op_CHECKSTACK:
        NEXT();
    op_kOpBadCode:
        SAVE();
        BadCode(state);
    op_kOpNextSlice:
        SAVE();
        DecodeSlice(state, *cl->proto, in);
        ip = code;
        NEXT();

    op_CLOSURE : {
        const int c = in->c;
        NEED(c);
        const Value& constant = k[in->n];
        Proto* p = constant.p;
        if (c == 0) {
            // The prototype's one function: made at its first evaluation, then the same value.
            if (!p->function) [[unlikely]] {
                SAVE();
                MakeFunction(state, p);
            }
            *top++ = FunctionValue(p->function);
            PUSHED();
            NEXT();
        }
        SAVE();
        Closure* made = NewLuaClosure(state, p, static_cast<std::uint32_t>(c));
        top -= c;
        for (int i = 0; i < c; ++i)
            made->upvalues[i] = top[i];
        *top++ = FunctionValue(made);
        // Where 3.2.2 collects: after the closure is made and in its place.
        state.top = top;
        CheckCollection(state);
        PUSHED();
        NEXT();
    }

    op_CALL:
    op_TAILCALL : {
        const int c = in->c;
        NEED(c + 1);
        Value* fn = top - c - 1;
        const int wanted = in->op == TAILCALL || in->n == kAllResults ? kMultipleResults : in->n;
        SAVE();
        if (fn->type == Type::kLuaFunction) {
            Enter(state, fn, wanted, false);
            ENTERED();
        }
        if (fn->type != Type::kCFunction && EnterCalledValue(state, fn, wanted))
            ENTERED();
        CallFromMachine(state, fn, wanted);
        top = state.top;
        if (in->op == TAILCALL) {
            // Returns what the call returned, from LOC[n] up.
            state.top = top;
            goto doReturn;
        }
        NEXT();
    }
    op_RETCODE:
    op_ENDCODE:
        state.top = top;
    doReturn : {
        const Instr& ret = ip[-1];
        Value* first = ret.op == ENDCODE ? state.top : base + ret.n;
        if (first > state.top) {
            f->ip = ip;
            BadCode(state);
        }
        const bool entry = f->entry;
        MoveResults(state, first, f->func, f->wanted);
        state.frames.pop_back();
        if (entry)
            return;
        f = &state.frames.back();
        LOAD_FRAME();
        top = state.top;
        // A TAILCALL returns at once what its call returned.
        if (ip[-1].op == TAILCALL)
            goto doReturn;
        NEXT();
    }

    op_default:
        SAVE();
        BadCode(state);
    }
#undef NEXT
#undef LOAD_FRAME
#undef SAVE
#undef PUSHED
#undef COUNT_JUMP_BACK
#undef NEED
#undef ENTERED
}

#undef MACHINE_INLINE

} // namespace

} // namespace lua32
