// Seeded damage for the reader tests: copies of a good file with characters replaced,
// removed or doubled, the same for every run.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace kelvor::test {

// `text` with `edits` edits, each at a place drawn from all of the text (`skippedPart`
// 0) or from what follows its first 1/skippedPart (3: the last two thirds): the
// character there is replaced by one of `alphabet`, removed or doubled.
inline std::string damagedText(std::string text, int edits, std::string_view alphabet, std::mt19937& random,
                               std::size_t skippedPart = 0) {
    for (; edits > 0; --edits) {
        const std::size_t at =
            skippedPart == 0 ? random() % text.size()
                             : text.size() / skippedPart + random() % (text.size() * (skippedPart - 1) / skippedPart);
        switch (random() % 3) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, text[at]); break;
        }
    }
    return text;
}

}  // namespace kelvor::test
