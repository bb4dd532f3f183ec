// Translation of script source in the Lua 3.2 dialect into Lua 5.1 source of the same meaning.
// The translation scheme is described at the top of ScriptTranslator.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Names of the values every translated chunk receives as its arguments, in this order. The
// runtime passes them when it runs a chunk; the chunk names them as locals on its first line.
inline constexpr const char* kScriptChunkArguments[] = {
    "_q_G",   // the table of globals
    "_q_add", // arithmetic in single precision, with the dialect's coercions and tag methods
    "_q_sub",  "_q_mul", "_q_div", "_q_pow", "_q_unm",
    "_q_cat",  // concatenation, numbers written with "%.16g"
    "_q_ret",  // returns its arguments: keeps a returned call out of tail position
    "_q_self", // method call through a key that Lua 5.1 reserves
    "_q_pack", // the `arg` table of a function with `...`
    "_q_tbl",  // a constructor whose list part precedes keyed fields
    "_q_lt",   // the order operators, with the dialect's "lt", "le", "gt" and "ge" methods
    "_q_le",   "_q_gt",  "_q_ge",
    "_q_get",  // t[k] with the "gettable" and "index" methods
    "_q_set",  // t[k] = v with the "settable" method
    "_q_mobj", // obj:m(...) with m looked up through "gettable" and "index"
    "_q_nk",   // t[nil] read natively: an error for a table
    "_q_fn",   // a called value as 5.1 can call it: a plain table through the "function" method
    "_q_F",    // [1]: a "gettable" or "settable" method exists for a tag of tables, or "index" for
               // every table; [2]: an order method exists; [3]: a "function" method exists for
               // every table. Without them the operations run natively.
};
inline constexpr int kScriptChunkArgumentCount =
    static_cast<int>(sizeof(kScriptChunkArguments) / sizeof(kScriptChunkArguments[0]));

// Parser and code generator of one chunk.
class CScriptTranslator {
public:
    // Tells whether a global holds a value, for the `$if name` lines.
    using GlobalTest = std::function<bool(const std::string& name)>;

    // Translates `source`. `chunkName` is "@file" for a file, otherwise the text shown as the
    // chunk's name in messages. False on a syntax error, whose message Error() gives in the
    // interpreter's wording with the line and the chunk.
    bool Translate(std::string_view source, const std::string& chunkName, const GlobalTest& isGlobalDefined);

    const std::string& Text() const { return m_text; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_text;
    std::string m_error;
};

// How the interpreter names a chunk in its messages: "file `x'" for "@x", else "string `...'".
std::string ScriptChunkId(const std::string& chunkName);
