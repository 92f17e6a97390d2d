/*
 * Builds a random JSON text by recursion, every choice drawn from the caller's mt19937, so a given
 * seed and starting depth give the same text. Scalars come from fixed tables of strings, numbers
 * and literals. Arrays and objects hold zero to four items, with random blanks around the items
 * and the commas, and objects draw their keys from a small table.
 */
#pragma once

// Random JSON texts for the reader and writer tests.

#include "selmo_names.hpp"

#include <random>
#include <string>

namespace json_random {

// A random JSON text: nested values, blanks, escapes, multi-byte characters, numbers of every
// kind, repeated keys.
inline std::string random_text(std::mt19937& random, int depth) {
    // An index below `n` from the next draw; each call advances the shared generator, so the order
    // of calls shapes the whole text.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto blank = [&]() {
        static const char* const k_blanks[] = {"", "", " ", "\n", "\t", "\r\n "};
        // Two of the six entries are empty, so about a third of the places get no blank at all.
        return std::string(k_blanks[pick(6)]);
    };
    static const char* const k_strings[] = {
        R"("")",
        R"("plain")",
        R"("q\"b\\s\/")",
        R"("\b\f\n\r\t")",
        R"("\u0000\u001F\u00e9")",
        R"("\ud83d\ude00 \uD834\uDD1E")",
        "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\"",
        "\"\x7f~\"",
        R"("a long one that crosses several eight-byte words\n and then some")"};
    static const char* const k_numbers[] = {"0",
                                            "-0",
                                            "7",
                                            "-7",
                                            "1.5",
                                            "-0.0",
                                            "1e3",
                                            "2E-3",
                                            "6.02e+23",
                                            "9223372036854775807",
                                            "-9223372036854775808",
                                            "9223372036854775808",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "-9223372036854775809",
                                            "0.30000000000000004",
                                            "1e-320",
                                            "123456789.123456789e-5"};
    // Up to four items between `open` and `close`, with blanks around them and the commas.
    const auto container = [&](char open, char close, const auto& item) {
        std::string text(1, open);
        text += blank();
        // Zero to four items; with zero, only the opening blank sits between the brackets.
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                text += ',';
                text += blank();
            }
            text += item();
            text += blank();
        }
        text += close;
        return text;
    };
    // From depth 4 on only cases 0 to 2, the scalars, can come, which ends the recursion: a call
    // at depth 0 nests at most four containers, at depths 0 to 3.
    switch (depth > 3 ? pick(3) : pick(5)) {
    case 0:
        return k_strings[pick(std::size(k_strings))];
    case 1:
        return k_numbers[pick(std::size(k_numbers))];
    case 2: {
        static const char* const k_words[] = {"true", "false", "null"};
        return k_words[pick(3)];
    }
    case 3:
        return container('[', ']', [&] { return random_text(random, depth + 1); });
    default: {
        // With six keys and up to four members, an object often repeats a key.
        static const char* const k_keys[] = {R"("a")",      R"("b")",     R"("")",
                                             R"("\u0061")", R"("k\"ey")", "\"\xc3\xa9\""};
        return container('{', '}', [&] {
            std::string member = k_keys[pick(std::size(k_keys))];
            member += blank();
            member += ':';
            member += blank();
            return member + random_text(random, depth + 1);
        });
    }
    }
}

} // namespace json_random
