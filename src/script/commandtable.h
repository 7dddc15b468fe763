#pragma once
// The built-in command table of the sequence language: every command name the language
// knows, each bound to a handler by the command family that implements it. Calling a name
// that has no handler fails like an unknown name.

#include <array>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kestrel {

class Interpreteur;

// A handler reads its arguments from the interpreter's argnum/argtxt slots 1 to 10.
using CommandHandler = std::function<void(Interpreteur&)>;

class CommandTable {
public:
    static constexpr int kNames = 103;
    // Every command name, in the order the language documents them.
    static const std::array<std::string_view, kNames>& names();

    // A table holding every name, none bound.
    CommandTable();

    // Binds handler to each of names (synonyms share a handler); a later bind replaces an
    // earlier one. Throws std::logic_error for a name that is not in names(): the table is
    // the one list of the language's commands.
    void bind(std::initializer_list<std::string_view> names, const CommandHandler& handler);

    // The handler of name (ASCII case ignored), or nullptr when the name is unknown or
    // has no handler.
    const CommandHandler* find(std::string_view name) const;
    bool isBound(std::string_view name) const { return find(name) != nullptr; }

private:
    struct Row {
        std::string_view name;
        CommandHandler handler;
    };
    std::vector<Row> rows_;
};

// Binds every command family (see commandfamilies.cpp).
void bindAllCommands(CommandTable& table);

} // namespace kestrel
