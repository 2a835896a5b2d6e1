/*
 * Builds script text by recursive expansion, with every choice drawn from one seeded engine. The
 * constructor sorts the vocabulary into functions and commands; Text lays out the declarations and
 * script bodies and has Commands fill them. Commands gets parameters from Value, directly or
 * through Arguments, and Value can return to Arguments for a nested function call. The depth
 * handed down this chain is what ends the recursion. The engine's state carries over, so a second
 * call to Text continues the sequence.
 */
#pragma once
// Random well-formed scripts built from the vocabulary: global variables, two
// declared scripts with random sections, and a world script that starts them.
// Parameters have the right kinds (constants, variables or nested function
// calls); object constants are GetObject of keys 0..4. Loops, waits and calls
// are mixed in; movies are left out, as they would wait for a player.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/script_vocabulary.h"

namespace testing_support {

class ScriptGenerator {
public:
    // Stops at the entry without a name, which ends the table. An entry with a function signature
    // counts as a function even if it also has command parameters; one with neither is dropped.
    explicit ScriptGenerator(uint32_t seed) : m_rng(seed) {
        for (const ScriptVocabularyEntry& entry : GetScriptVocabulary()) {
            if (!entry.name) break;
            if (entry.functionSignature) m_functions.push_back(&entry);
            else if (entry.commandParameters && entry.tokenId != 107 && entry.tokenId != 108 &&
                     entry.tokenId != 193)  // a movie would wait for a player
                m_commands.push_back(&entry);
        }
    }

    std::string Text() {
        std::string text =
            "GlobalVars( u : object, v : object, g : group, h : group, n : float, s : string )\n"
            "DeclareScript A()\nDeclareScript B()\n";
        for (const char* name : {"A", "B"}) {
            text += "Script ";
            text += name;
            text += "(\n";
            const int sections = 1 + Pick(2);
            for (int i = 0; i < sections; ++i) {
                text += " if(";
                // Draws zero to two conditions, so the if list may be empty.
                for (int c = Pick(3); c > 0; --c) text += (Pick(2) ? " Not( " : " IsGreater( 2, ") + Value('f', 0) + " )";
                text += " ) then( " + Commands(1 + Pick(5), 0) + " )\n";
            }
            text += ")\n";
        }
        // The closing calls start both scripts whatever the random commands before them are.
        text += "WorldScript( " + Commands(2 + Pick(6), 0) + " A() B() )\n";
        return text;
    }

private:
    // Returns 0 to n - 1. n must be above zero, so the vocabulary has to yield at least one
    // command before Commands picks from it.
    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

    std::string Commands(int count, int depth) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const int kind = Pick(10);
            // Loop bodies run at depth + 1, so loops nest at most two deep; at depth 2 a drawn 0
            // falls through to an ordinary vocabulary command.
            if (kind == 0 && depth < 2) {
                text += (Pick(2) ? "For( u, " + Value('g', depth) + " )( "
                                 : "ForIf( v, " + Value('g', depth) + ", " + Value('f', depth) + " )( ") +
                        Commands(1 + Pick(3), depth + 1) + " ) ";
            } else if (kind == 1) {
                text += "n = " + Value('f', depth) + " ";
            } else if (kind == 2) {
                text += Pick(2) ? "Sleep(" + std::to_string(Pick(4)) + ") " : "A() ";
            } else {
                const ScriptVocabularyEntry* command = m_commands[static_cast<size_t>(Pick(static_cast<int>(m_commands.size())))];
                text += std::string(command->name) + "(" + Arguments(command->commandParameters, depth) + ") ";
            }
        }
        return text;
    }

    std::string Arguments(const char* letters, int depth) {
        std::string text;
        for (const char* letter = letters; *letter; ++letter) {
            if (letter != letters) text += ", ";
            // The added level bounds nesting: a top-level command's arguments start at depth 1, a
            // function's there at 2, and those of a function inside it at 3, where Value stops
            // nesting.
            text += Value(*letter, depth + 1);
        }
        return text;
    }

    std::string Value(char letter, int depth) {
        // An 'O' parameter gets a variable, never a call or GetObject, hence the return before the
        // nesting step.
        if (letter == 'O') return Pick(2) ? "u" : "v";
        if (letter == 's') return Pick(2) ? "s" : "\"sparks\"";
        if (depth < 3 && Pick(3) == 0) {
            const char result = letter == 'f' ? 'F' : letter == 'o' ? 'O' : 'G';
            std::vector<const ScriptVocabularyEntry*> fitting;
            for (const ScriptVocabularyEntry* function : m_functions) {
                // The signature's first letter is the result kind and the rest are parameter
                // letters, which is why Arguments starts one past it. If no function fits, a plain
                // value is used below.
                if (function->functionSignature[0] == result) fitting.push_back(function);
            }
            if (!fitting.empty()) {
                const ScriptVocabularyEntry* function = fitting[static_cast<size_t>(Pick(static_cast<int>(fitting.size())))];
                return std::string(function->name) + "(" + Arguments(function->functionSignature + 1, depth) + ")";
            }
        }
        switch (letter) {
        case 'f': {
            // Pick(10) must match the length of this list. Two entries lie outside the 32-bit
            // signed range.
            static const char* const kNumbers[] = {"0", "1", "2", "-1", "5.5", "100", "3000000000", "-3000000000", "n", "33"};
            return kNumbers[Pick(10)];
        }
        case 'o': return Pick(3) ? (Pick(2) ? "u" : "v") : "GetObject(" + std::to_string(Pick(5)) + ")";
        default: return Pick(2) ? "g" : "h";
        }
    }

    std::mt19937 m_rng;
    std::vector<const ScriptVocabularyEntry*> m_functions;
    std::vector<const ScriptVocabularyEntry*> m_commands;
};

}  // namespace testing_support
