// The predefined functions of the language, with its rules: nil for false, `n` fields, numbers
// written with "%.16g"; and the error report: the default _ERRORMESSAGE, which writes "lua error: ..."
// with the place of the error and its callers through _ALERT, which writes the line to the log.
//
// They are C functions of the language's convention, written on the state: the arguments lie at
// cs.lua2C (cs.num of them), the results are what lies from cs.base to the top on return.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lua32/Api.h"
#include "lua32/Chunk.h"
#include "lua32/Compiler.h"
#include "lua32/Machine.h"
#include "lua32/State.h"

namespace lua32 {

namespace {

constexpr const char* kVersion = "Lua 3.2.2";
// `call` takes at most this many arguments from its table: past them 3.2.2's first attempt fails.
constexpr std::int32_t kMaxCallArguments = 5744;
constexpr int kMaxPrintValues = 40;
// The error report names this many places at most, then "...".
constexpr int kMaxPlaces = 12;

State& St() {
    return *CurrentState();
}

// --- arguments, with the language's messages

Value* Arg(State& s, int i) {
    return i >= 1 && static_cast<std::size_t>(i) <= s.cs.num ? s.stack + s.cs.lua2C + (i - 1) : nullptr;
}

bool Absent(State& s, int i) {
    return Arg(s, i) == nullptr;
}

// A bad argument, reported with its text in a scope of its own, then unwound: it may jump, as each
// built-in checks its arguments before its frame holds anything to destroy (a string, a Sorter).
[[noreturn, gnu::cold, gnu::noinline]] void ArgError(State& s, int arg, const char* fn, const char* problem) {
    {
        const std::string message =
            "bad argument #" + std::to_string(arg) + " to function `" + fn + "' (" + problem + ")";
        ReportRaise(s, message);
    }
    UnwindInCFunction(s);
}

Value& NonNull(State& s, int i, const char* fn) {
    Value* v = Arg(s, i);
    if (!v)
        ArgError(s, i, fn, "value expected");
    return *v;
}

String* CheckString(State& s, int i, const char* fn) {
    Value* v = Arg(s, i);
    String* text = v ? ToText(s, *v) : nullptr;
    if (!text)
        ArgError(s, i, fn, "string expected");
    return text;
}

// The argument is checked before any temporary is made: a bad one jumps (ArgError) past this frame.
std::string OptString(State& s, int i, const char* fn, std::string_view otherwise) {
    if (Absent(s, i))
        return std::string(otherwise);
    const String* text = CheckString(s, i, fn);
    return std::string(text->Text());
}

// A global's name, for the built-ins that take one: a collection check comes first, before a
// number's text is made. The name ends at its first zero byte, as the reference takes it ("k\0zz"
// names `k`). A "gc" method may hold a string that its collection already freed (a dead table's
// key), which is out of the string table: its text names the global, as the language goes by the
// text of a name.
String* CheckGlobalName(State& s, int i, const char* fn) {
    CheckCollection(s);
    String* name = CheckString(s, i, fn);
    std::string_view text = name->Text();
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) [[unlikely]]
        return Intern(s, text.substr(0, zero));
    if (name->marked & kZombie) [[unlikely]]
        name = Intern(s, text);
    return name;
}

Number CheckNumber(State& s, int i, const char* fn) {
    Value* v = Arg(s, i);
    Number n = 0;
    if (!v || !ToNumber(*v, n))
        ArgError(s, i, fn, "number expected");
    return n;
}

// Truncates toward zero; NaN and values past an int give INT32_MIN, as the processor's conversion.
std::int32_t ToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::int32_t CheckInt(State& s, int i, const char* fn) {
    return ToInt(CheckNumber(s, i, fn));
}

Table* CheckTable(State& s, int i, const char* fn) {
    Value* v = Arg(s, i);
    if (!v || !v->IsTable())
        ArgError(s, i, fn, "table expected");
    return v->t;
}

Value& CheckFunction(State& s, int i, const char* fn) {
    Value* v = Arg(s, i);
    if (!v || !v->IsFunction())
        ArgError(s, i, fn, "function expected");
    return *v;
}

int EventNamed(State& s, const String* name) {
    int event = EventFromName(name->data);
    if (event < 0)
        Raise(s, std::string("`") + name->data + "' is not a valid event name");
    return event;
}

// --- results

// The function returns nothing more than what it pushes from here.
void NoResults(State& s) {
    s.top = s.stack + s.cs.base;
}

void Return(State& s, const Value& v) {
    Value copy = v; // `v` may lie where the result goes
    NoResults(s);
    CheckStack(s, 1);
    Push(s, copy);
}

// A result the function made: a collection may come now, the result on the stack.
void ReturnNew(State& s, const Value& v) {
    Return(s, v);
    CheckCollection(s);
}

Value Str(State& s, std::string_view text) {
    return Value::Str(Intern(s, text));
}

// --- tables

// A place of a list as a script number names it: past 2^24 the neighbours of a count round to even
// places, as in the language.
Value ListPlace(std::int64_t i) {
    return Value::Num(static_cast<Number>(i));
}

const Value& RawGetAt(const Table* t, std::int64_t i) {
    return GetNumber(t, static_cast<Number>(i));
}

// `v` is a copy: a reference into the table would not outlive the table's growth.
void RawSetAt(State& s, Table* t, std::int64_t i, Value v) {
    Set(s, t, ListPlace(i)) = v;
}

// `n` when it is a number (a text `n` is not converted); else the largest numeric key whose value
// is not nil (a key such as 3.75 counts as it is), 0 for none.
Number GetN(State& s, const Table* t) {
    const Value& n = GetString(t, Intern(s, "n"));
    if (n.IsNumber())
        return n.n;
    Number max = 0;
    for (std::uint32_t i = 0; i < t->size; ++i) {
        if (i % kNodesPerStep == kNodesPerStep - 1)
            CountStep(s); // a loop that asks a large table's size takes long steps
        const Node& node = t->nodes[i];
        if (node.key.IsNumber() && !node.value.IsNil() && node.key.n > max)
            max = node.key.n;
    }
    return max;
}

std::int32_t GetCount(State& s, const Table* t) {
    return ToInt(GetN(s, t));
}

void SetN(State& s, Table* t, std::int64_t n) {
    Set(s, t, Str(s, "n")) = Value::Num(static_cast<Number>(n));
}

// Calls `f` with two arguments, one result; gives that result. A call of a C function is a step of
// the count of work, as the machine counts a Lua function's: a loop of the built-ins calling a C
// function would otherwise go uncounted.
Value Call2(State& s, const Value& f, const Value& a, const Value& b) {
    if (f.type != Type::kLuaFunction)
        CountStep(s);
    CheckStack(s, 3);
    Value* func = s.top;
    Push(s, f);
    Push(s, a);
    Push(s, b);
    Call(s, func, 1);
    // Read in the two parts the call wrote it in: read whole, the value would wait for those writes.
    Value r;
    r.gc = func->gc;
    r.type = func->type;
    s.top = func;
    return r;
}

// --- the functions

void Assert() {
    State& s = St();
    Value* v = Arg(s, 1);
    if (!v || v->IsNil())
        Raise(s, "assertion failed!  " + OptString(s, 2, "assert", "").substr(0, 100));
    NoResults(s);
}

// _ERRORMESSAGE read and then set as code does it (its "getglobal" and "setglobal" methods apply);
// gives the value read.
Value SwapErrorMessage(State& s, const Value& v) {
    String* name = ErrorMethodName(s);
    CheckStack(s, 1);
    Push(s, v); // kept for the collector while the methods run
    Value old = GetGlobal(s, name);
    Push(s, old);
    SetGlobal(s, name, s.top[-2]);
    s.top -= 2;
    return old;
}

// With a handler (a fourth argument, nil included), _ERRORMESSAGE is swapped for it on the way in
// and swapped back on the way out; the value read on the way out follows the function's results.
void CallBuiltin() {
    State& s = St();
    Value f = NonNull(s, 1, "call");
    Table* args = CheckTable(s, 2, "call");
    std::string options = OptString(s, 3, "call", "");
    if (!Absent(s, 3))
        CheckCollection(s); // a call given its options, before the function runs
    bool handler = s.cs.num >= 4;
    std::int32_t n = GetCount(s, args);
    if (n < 0)
        n = 0;
    NoResults(s);
    Value* old = nullptr; // the error method in place before the handler, kept on the stack
    if (handler) {
        CheckStack(s, 1);
        old = s.top;
        Push(s, Value());
        *old = SwapErrorMessage(s, *Arg(s, 4));
    }
    // More arguments than the language's stack holds at first are an error of the caller, which its
    // 'x' does not catch, raised with the handler in place, and it stays there.
    if (n > kMaxCallArguments)
        Raise(s, "Lua2C - C2Lua overflow");
    // The function, then room for exactly its n arguments: the stack grows as the reference's
    // grows for them, only when fewer than n slots are left, by n - 1 + 128, so that a later
    // overflow comes at its depth.
    CheckStack(s, 1);
    Value* func = s.top;
    Push(s, f);
    if (n > 1 && s.stackLast - s.top < n - 1)
        GrowStack(s, static_cast<std::size_t>(n - 1));
    else if (n <= 1)
        CheckStack(s, 0);
    for (std::int32_t i = 1; i <= n; ++i)
        Push(s, RawGetAt(args, i));
    int status = ProtectedCall(s, func, kMultipleResults);
    std::size_t results = static_cast<std::size_t>(s.top - func);
    if (handler) {
        Value back = SwapErrorMessage(s, *old);
        CheckStack(s, 1);
        Push(s, back);
    }
    if (status != 0) {
        if (options.find('x') != std::string::npos) {
            Return(s, Value());
            return;
        }
        RaiseSilently(s); // reported already
    }
    if (options.find('p') == std::string::npos) {
        // the results (and the value read back) are the function's
        Value* out = s.stack + s.cs.base;
        std::size_t count = static_cast<std::size_t>(s.top - func);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = func[i];
        s.top = out + count;
        return;
    }
    Table* packed = NewTable(s, results);
    CheckStack(s, 1);
    Push(s, Value::Tab(packed));
    for (std::size_t i = 0; i < results; ++i)
        RawSetAt(s, packed, static_cast<std::int64_t>(i) + 1, func[i]);
    SetN(s, packed, static_cast<std::int64_t>(results));
    ReturnNew(s, Value::Tab(packed));
}

// The limit, when given, must be a number (nil is refused too); its whole part is a count of blocks
// (a negative one: the next check collects).
void CollectGarbageBuiltin() {
    State& s = St();
    const Number limit = Absent(s, 1) ? 0 : CheckNumber(s, 1, "collectgarbage");
    constexpr Number kLargest = static_cast<Number>(std::size_t{1} << 62);
    std::size_t blocks = 0;
    if (limit <= -1)
        blocks = 1;
    else if (limit >= kLargest)
        blocks = std::size_t{1} << 62;
    else if (limit >= 1)
        blocks = static_cast<std::size_t>(limit);
    NoResults(s);
    Return(s, Value::Num(static_cast<Number>(CollectGarbage(s, blocks))));
}

void CopyTagMethodsBuiltin() {
    State& s = St();
    // the reference's order: the arguments from the last, then the tags from the first
    int from = CheckInt(s, 2, "copytagmethods");
    int to = CheckInt(s, 1, "copytagmethods");
    CopyTagMethods(s, to, from);
    Return(s, Value::Num(static_cast<Number>(to)));
}

// dofile runs the game's file loader, which works through the C interface: it is a C function of the
// interface's own kind.
void Dofile() {
    const char* name = nullptr;
    lua_Object o = lua_getparam(1);
    if (o != LUA_NOOBJECT) {
        name = lua_getstring(o);
        if (!name)
            lua_error("bad argument #1 to function `dofile' (string expected)");
    }
    CountSteps(St(), kLoadSteps);
    ScriptFileLoader loader = GameSeams().loader;
    if ((loader ? CallOut(St(), [&] { return loader(name); }) : 2) != 0)
        return;
    int results = 0;
    for (lua_Object r; (r = lua_getresult(results + 1)) != LUA_NOOBJECT; ++results)
        lua_pushobject(r);
    if (results == 0)
        lua_pushuserdata(nullptr); // a result, to tell success from an error
}

void DoString() {
    State& s = St();
    String* text = CheckString(s, 1, "dostring");
    CountSteps(s, kLoadSteps);
    CountLoad(s, text->length);
    CheckCollection(s); // on entry, before the chunk is made
    if (text->length > 0 && text->data[0] == 27)
        Raise(s, "`dostring' cannot run pre-compiled code");
    std::string name = OptString(s, 2, "dostring", text->Text());
    name.resize(std::min(name.size(), name.find('\0'))); // a name ends at its first zero byte
    NoResults(s);
    Value* func = s.top;
    std::string error;
    const std::size_t before = s.gc.blocks;
    // Loaded under protection: a refused block of memory gives nil, as an error in the text does.
    bool loaded = false;
    if (!RunProtected(s, func, [&] { loaded = LoadSource(s, text->Text(), name, error); })) {
        NoResults(s);
        return;
    }
    if (!loaded) {
        ReportError(s, error);
        NoResults(s);
        return;
    }
    int status;
    {
        LoadRoom room(s, before); // while the chunk runs
        status = ProtectedCall(s, func, kMultipleResults);
    }
    if (status != 0) {
        NoResults(s);
        return;
    }
    if (s.top == func) {
        CheckStack(s, 1);
        Push(s, Value::User(InternUserdata(s, nullptr, kTagUserdata)));
        CheckCollection(s);
    }
}

// Its frame holds nothing to destroy: the error may jump to the protected call.
void Error() {
    State& s = St();
    Value* v = Arg(s, 1);
    String* text = v ? ToText(s, *v) : nullptr;
    CheckCollection(s);
    if (!text)
        RaiseInCFunction(s, nullptr);
    const std::string_view message = text->Text();
    RaiseInCFunction(s, &message);
}

// The walk goes by place among the table's nodes, as `next` orders them, not by key: a field the
// function clears, or a key a growth of the table moves, does not end it.
void Foreach() {
    State& s = St();
    Table* t = CheckTable(s, 1, "foreach");
    Value f = CheckFunction(s, 2, "foreach");
    NoResults(s);
    for (std::uint32_t i = 0; i < t->size; ++i) {
        if (i % kNodesPerStep == kNodesPerStep - 1)
            CountStep(s); // a table of cleared nodes is walked without a call
        const Node& node = t->nodes[i];
        if (node.value.IsNil())
            continue;
        Value r = Call2(s, f, node.key, node.value);
        if (!r.IsNil()) {
            Return(s, r);
            return;
        }
    }
}

void Foreachi() {
    State& s = St();
    Table* t = CheckTable(s, 1, "foreachi");
    Value f = CheckFunction(s, 2, "foreachi");
    std::int32_t n = GetCount(s, t);
    NoResults(s);
    for (std::int32_t i = 1; i <= n; ++i) {
        Value r = Call2(s, f, ListPlace(i), RawGetAt(t, i));
        if (!r.IsNil()) {
            Return(s, r);
            return;
        }
    }
}

void Foreachvar() {
    State& s = St();
    Value f = CheckFunction(s, 1, "foreachvar");
    NoResults(s);
    CheckStack(s, 1);
    Value* name = s.top; // kept for the collector and the walk
    Push(s, Value());
    for (String* g = NextGlobal(s, nullptr); g; g = NextGlobal(s, name->s)) {
        *name = Value::Str(g);
        Value r = Call2(s, f, *name, g->global);
        if (!r.IsNil()) {
            Return(s, r);
            return;
        }
    }
    NoResults(s);
}

// As a read of the global in code: the "getglobal" method of the value's tag applies.
void GetGlobalBuiltin() {
    State& s = St();
    String* name = CheckGlobalName(s, 1, "getglobal");
    Return(s, GetGlobal(s, name));
}

void RawGetGlobal() {
    State& s = St();
    String* name = CheckGlobalName(s, 1, "rawgetglobal");
    Return(s, name->global);
}

// As an assignment in code: the "setglobal" method of the old value's tag applies.
void SetGlobalBuiltin() {
    State& s = St();
    String* name = CheckGlobalName(s, 1, "setglobal");
    Value v = NonNull(s, 2, "setglobal");
    SetGlobal(s, name, v);
    Return(s, *Arg(s, 2));
}

void RawSetGlobal() {
    State& s = St();
    String* name = CheckGlobalName(s, 1, "rawsetglobal");
    Value v = NonNull(s, 2, "rawsetglobal");
    SetGlobal(*s.strings, name, v);
    Return(s, v);
}

void RawGetTable() {
    State& s = St();
    Value t = NonNull(s, 1, "rawgettable");
    Value k = NonNull(s, 2, "rawgettable");
    if (!t.IsTable())
        Raise(s, "indexed expression not a table in rawgettable");
    if (k.IsNil())
        Raise(s, "unexpected type to index table");
    Return(s, Get(t.t, k));
}

void RawSetTable() {
    State& s = St();
    Value t = NonNull(s, 1, "rawsettable");
    Value k = NonNull(s, 2, "rawsettable");
    Value v = NonNull(s, 3, "rawsettable");
    if (!t.IsTable())
        Raise(s, "indexed expression not a table");
    if (k.IsNil())
        Raise(s, "unexpected type to index table");
    Set(s, t.t, k) = v;
    NoResults(s);
}

void GetTagMethodBuiltin() {
    State& s = St();
    String* name = CheckString(s, 2, "gettagmethod"); // the reference's order, from the last
    int tag = CheckInt(s, 1, "gettagmethod");
    int event = EventNamed(s, name);
    CheckCollection(s);
    Return(s, GetTagMethod(s, tag, event));
}

// Any value serves as a method: a callable table does, another fails when it is used.
void SetTagMethodBuiltin() {
    State& s = St();
    Value method = NonNull(s, 3, "settagmethod"); // the reference's order, from the last
    String* name = CheckString(s, 2, "settagmethod");
    int tag = CheckInt(s, 1, "settagmethod");
    int event = EventNamed(s, name);
    CheckCollection(s);
    Return(s, SetTagMethod(s, tag, event, method));
}

void NewTagBuiltin() {
    State& s = St();
    int tag = NewTag(s);
    if (tag == 0)
        Raise(s, "internal array bigger than `int' limit");
    Return(s, Value::Num(static_cast<Number>(tag)));
}

// _ERRORMESSAGE = f as an assignment in code would do it; gives the old value.
void SetErrorMethod() {
    State& s = St();
    Value f = CheckFunction(s, 1, "seterrormethod");
    Return(s, SwapErrorMessage(s, f));
}

void SetTag() {
    State& s = St();
    Table* t = CheckTable(s, 1, "settag");
    int tag = CheckInt(s, 2, "settag");
    SetTableTag(s, t, tag);
    Return(s, Value::Tab(t));
}

void TagBuiltin() {
    State& s = St();
    Value* v = Arg(s, 1);
    Return(s, Value::Num(static_cast<Number>(v ? TagOf(*v) : kTagNil)));
}

void NextBuiltin() {
    State& s = St();
    Table* t = CheckTable(s, 1, "next");
    Value key = NonNull(s, 2, "next"); // the index is required; an explicit nil starts the walk
    Value k, v;
    if (!Next(s, t, key, k, v)) {
        Return(s, Value());
        return;
    }
    NoResults(s);
    CheckStack(s, 2);
    Push(s, k);
    Push(s, v);
}

void NextVar() {
    State& s = St();
    Value name = NonNull(s, 1, "nextvar");
    if (!name.IsNil() && !(name.IsString() && InGlobals(name.s)))
        ArgError(s, 1, "nextvar", "variable name expected");
    String* g = NextGlobal(s, name.IsNil() ? nullptr : name.s);
    if (!g) {
        Return(s, Value());
        return;
    }
    NoResults(s);
    CheckStack(s, 2);
    Push(s, Value::Str(g));
    Push(s, g->global);
}

// In the game print does nothing: it reads and calls nothing. The tools that compare scripts with
// the language's interpreter set a sink, and print then prints as the language's does: at most 40
// values, each through `tostring` read as code reads it and called in a protected call, whose error
// is reported where it happens and then stops print with the language's own; each value's text is
// handed to the sink as soon as it is made (after a tab from the second on), the line end last, so
// that a line an error cuts short keeps what was written of it.
void Print() {
    State& s = St();
    if (!GameSeams().print) {
        NoResults(s);
        return;
    }
    std::size_t n = s.cs.num;
    if (n > static_cast<std::size_t>(kMaxPrintValues))
        ArgError(s, kMaxPrintValues + 1, "print", "too many arguments");
    String* tostring = Intern(s, "tostring");
    NoResults(s);
    // the texts stay on the stack until print returns: a collection while it writes keeps them
    for (std::size_t i = 1; i <= n; ++i) {
        CheckStack(s, 2);
        CheckCollection(s); // each value's `tostring' is fetched by name
        Value* func = s.top;
        Push(s, GetGlobal(s, tostring));
        Push(s, *Arg(s, static_cast<int>(i)));
        if (ProtectedCall(s, func, 1) != 0)
            Raise(s, "error in `tostring' called by `print'");
        String* text = func->IsString() || func->IsNumber() ? ToText(s, *func) : nullptr;
        if (!text)
            Raise(s, "`tostring' must return a string to `print'");
        std::string out = i > 1 ? "\t" : "";
        out += text->data;                               // up to a zero byte, as the language writes it
        const ScriptPrintSink& sink = GameSeams().print; // the one in place now
        if (sink)
            CallOut(s, [&] { sink(out); });
    }
    if (const ScriptPrintSink& sink = GameSeams().print)
        CallOut(s, [&] { sink("\n"); });
    NoResults(s);
}

void Tinsert() {
    State& s = St();
    Table* t = CheckTable(s, 1, "tinsert");
    std::int64_t n = GetCount(s, t);
    std::int64_t pos;
    Value v;
    if (s.cs.num >= 3) {
        pos = CheckInt(s, 2, "tinsert");
        v = *Arg(s, 3);
    } else {
        v = NonNull(s, 2, "tinsert");
        pos = n + 1;
    }
    SetN(s, t, n + 1);
    for (; n >= pos; --n) {
        CountStep(s); // a position far below the list moves for a long time
        RawSetAt(s, t, n + 1, RawGetAt(t, n));
    }
    RawSetAt(s, t, pos, v);
    NoResults(s);
}

void Tremove() {
    State& s = St();
    Table* t = CheckTable(s, 1, "tremove");
    std::int64_t n = GetCount(s, t);
    std::int64_t pos = Absent(s, 2) ? n : CheckInt(s, 2, "tremove");
    if (n <= 0) {
        NoResults(s); // an empty list: no result
        return;
    }
    NoResults(s);
    CheckStack(s, 1);
    Push(s, RawGetAt(t, pos)); // the result, kept for the collector
    for (; pos < n; ++pos) {
        CountStep(s);
        RawSetAt(s, t, pos, RawGetAt(t, pos + 1));
    }
    SetN(s, t, n - 1);
    RawSetAt(s, t, n, Value());
}

void ToNumberBuiltin() {
    State& s = St();
    std::int32_t base = Absent(s, 2) ? 10 : CheckInt(s, 2, "tonumber");
    if (base == 10) {
        Value* v = Arg(s, 1);
        Number n = 0;
        Return(s, v && ToNumber(*v, n) ? Value::Num(n) : Value());
        return;
    }
    String* text = CheckString(s, 1, "tonumber");
    if (base < 0 || base > 36)
        ArgError(s, 2, "tonumber", "base out of range");
    // Base 1 reads nothing: blanks alone give 0, as they do in the language, and anything else nil.
    const char* begin = text->data;
    char* end = const_cast<char*>(begin);
    long n = base == 1 ? 0 : std::strtol(begin, &end, base);
    while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
        ++end;
    Return(s, *end ? Value() : Value::Num(static_cast<Number>(n)));
}

void ToStringBuiltin() {
    State& s = St();
    Value* v = Arg(s, 1);
    char text[64];
    if (!v) {
        Return(s, Str(s, "nil"));
        return;
    }
    switch (v->type) {
    case Type::kNumber:
        CheckCollection(s); // before the number's text is made, and after
        ReturnNew(s, Value::Str(ToText(s, *v)));
        return;
    case Type::kString:
        Return(s, *v);
        return;
    case Type::kTable:
        std::snprintf(text, sizeof text, "table: %p", static_cast<void*>(v->t));
        break;
    case Type::kLuaFunction:
    case Type::kCFunction:
    case Type::kProto:
        std::snprintf(text, sizeof text, "function: %p", static_cast<void*>(v->cl));
        break;
    case Type::kUserdata:
        std::snprintf(text, sizeof text, "userdata: %p", v->u->pointer);
        break;
    case Type::kNil:
        std::snprintf(text, sizeof text, "nil");
        break;
    }
    ReturnNew(s, Str(s, text));
}

void TypeBuiltin() {
    State& s = St();
    Value* v = &NonNull(s, 1, "type");
    Value tag = Value::Num(static_cast<Number>(TagOf(*v)));
    Value name = Str(s, TypeName(*v));
    NoResults(s);
    CheckStack(s, 2);
    Push(s, name);
    Push(s, tag);
    CheckCollection(s);
}

void GetNBuiltin() {
    State& s = St();
    Table* t = CheckTable(s, 1, "getn");
    Return(s, Value::Num(GetN(s, t)));
}

// --- sort: the language's quicksort on t[1..n], comparison for comparison and move for move, with
// raw reads and writes. A scan may read one place beyond its range (t[0], t[u + 1]) and the last
// move of a partition may write t[u + 1], as the language's does; an order function that is not one
// raises "invalid order function for sorting" where the language raises it.

constexpr const char* kInvalidOrder = "invalid order function for sorting";
// Rounds of a partition whose scan ran past its range leave the range as it was; a valid order never
// makes one, and an inconsistent one makes a couple at most. More in a row would go on for ever.
constexpr int kMaxRoundsInPlace = 8;

class Sorter {
public:
    // The pivot lies in the state's held values, which the collector marks: the language keeps
    // nothing of its own on the stack while an order function runs, so that recursion through
    // `sort` goes as deep as there. The values compared are the order function's arguments.
    Sorter(State& s, Table* t, const Value* order) : m_s(s), m_t(t), m_order(order) {
        m_s.held.push_back(Value());
    }
    ~Sorter() { m_s.held.pop_back(); }
    Sorter(const Sorter&) = delete;
    Sorter& operator=(const Sorter&) = delete;

    void Sort(std::int64_t lo, std::int64_t up) {
        int inPlace = 0;
        while (lo < up) {
            // the first, middle and last items in order
            if (LessAt(up, lo))
                Swap(lo, up);
            if (up - lo == 1)
                break;
            std::int64_t i = (lo + up) / 2;
            if (LessAt(i, lo))
                Swap(i, lo);
            else if (LessAt(up, i))
                Swap(i, up);
            if (up - lo == 2)
                break;
            Pivot() = RawGetAt(m_t, i); // the middle one is the pivot, moved to up - 1
            Swap(i, up - 1);
            i = lo;
            std::int64_t j = up - 1;
            for (;;) {
                while (Less(RawGetAt(m_t, ++i), Pivot()))
                    if (i > up)
                        Raise(m_s, kInvalidOrder);
                while (Less(Pivot(), RawGetAt(m_t, --j)))
                    if (j < lo)
                        Raise(m_s, kInvalidOrder);
                if (j < i)
                    break;
                Swap(i, j);
            }
            Swap(up - 1, i);
            inPlace = i > up ? inPlace + 1 : 0;
            if (inPlace > kMaxRoundsInPlace)
                Raise(m_s, kInvalidOrder);
            // the smaller part first (the lower one when they are as large), then the larger in turn
            if (i - lo < up - i) {
                j = lo;
                i = i - 1;
                lo = i + 2;
            } else {
                j = i + 1;
                i = up;
                up = j - 2;
            }
            Sort(j, i);
        }
    }

private:
    // The held list may move when a nested sort holds its own pivot: found again at each use.
    Value& Pivot() { return m_s.held[m_place]; }

    void Swap(std::int64_t i, std::int64_t j) {
        Value a = RawGetAt(m_t, i);
        Value b = RawGetAt(m_t, j);
        RawSetAt(m_s, m_t, i, b);
        RawSetAt(m_s, m_t, j, a);
    }

    bool LessAt(std::int64_t i, std::int64_t j) { return Less(RawGetAt(m_t, i), RawGetAt(m_t, j)); }

    // The order function's answer, or the language's `<` (its "lt" method included). The values
    // are copies: the call may move the held list.
    bool Less(Value a, Value b) {
        if (!m_order && a.IsNumber() && b.IsNumber())
            return a.n - b.n < 0;
        if (!m_order)
            return LessThan(m_s, a, b);
        return !Call2(m_s, *m_order, a, b).IsNil();
    }

    State& m_s;
    Table* m_t;
    const Value* m_order;
    std::size_t m_place = m_s.held.size();
};

void Sort() {
    State& s = St();
    Table* t = CheckTable(s, 1, "sort");
    std::int64_t n = GetCount(s, t);
    const Value* order = nullptr;
    if (!Absent(s, 2))
        order = &CheckFunction(s, 2, "sort");
    NoResults(s);
    Sorter(s, t, order).Sort(1, n);
    Return(s, Value::Tab(t));
}

// --- the error report

// " (file `x' at line 3; called from file `y' at line 9)" for the Lua activations that know their
// line, innermost first.
std::string Where(const State& s) {
    std::string out;
    int shown = 0;
    for (const Place& place : RunningPlaces(s)) {
        if (place.line <= 0 || !place.source)
            continue;
        if (shown == kMaxPlaces) {
            out += "; ...";
            break;
        }
        out += shown ? "; called from " : " (";
        out += ScriptChunkId(std::string(place.source->Text())) + " at line " + std::to_string(place.line);
        ++shown;
    }
    if (shown)
        out += ")";
    return out;
}

void ErrorMessage() {
    State& s = St();
    String* message = CheckString(s, 1, "_ERRORMESSAGE");
    std::string line = "lua error: " + std::string(message->Text()) + Where(s) + "\n";
    Value alert = Intern(s, "_ALERT")->global;
    NoResults(s);
    if (!alert.IsFunction())
        return;
    CheckStack(s, 2);
    Value* func = s.top;
    Push(s, alert);
    Push(s, Str(s, line));
    Call(s, func, 0);
    NoResults(s);
}

void Alert() {
    State& s = St();
    String* text = CheckString(s, 1, "_ALERT");
    std::string_view line = text->Text();
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    WriteLog(line);
    NoResults(s);
}

struct Builtin {
    const char* name;
    CFunction fn;
};

const Builtin kBuiltins[] = {
    {"_ALERT", Alert},
    {"_ERRORMESSAGE", ErrorMessage},
    {"assert", Assert},
    {"call", CallBuiltin},
    {"collectgarbage", CollectGarbageBuiltin},
    {"copytagmethods", CopyTagMethodsBuiltin},
    {"dofile", Dofile},
    {"dostring", DoString},
    {"error", Error},
    {"foreach", Foreach},
    {"foreachi", Foreachi},
    {"foreachvar", Foreachvar},
    {"getglobal", GetGlobalBuiltin},
    {"getn", GetNBuiltin},
    {"gettagmethod", GetTagMethodBuiltin},
    {"newtag", NewTagBuiltin},
    {"next", NextBuiltin},
    {"nextvar", NextVar},
    {"print", Print},
    {"rawgetglobal", RawGetGlobal},
    {"rawgettable", RawGetTable},
    {"rawsetglobal", RawSetGlobal},
    {"rawsettable", RawSetTable},
    {"seterrormethod", SetErrorMethod},
    {"setglobal", SetGlobalBuiltin},
    {"settag", SetTag},
    {"settagmethod", SetTagMethodBuiltin},
    {"sort", Sort},
    {"tag", TagBuiltin},
    {"tinsert", Tinsert},
    {"tonumber", ToNumberBuiltin},
    {"tostring", ToStringBuiltin},
    {"tremove", Tremove},
    {"type", TypeBuiltin},
};

} // namespace

void OpenBuiltins(State& state) {
    for (const Builtin& b : kBuiltins) {
        Closure* c = NewCClosure(state, b.fn, 0);
        c->builtin = true;
        SetGlobal(*state.strings, Intern(state, b.name), FunctionValue(c));
    }
    SetGlobal(*state.strings, Intern(state, "_VERSION"), Str(state, kVersion));
}

} // namespace lua32
